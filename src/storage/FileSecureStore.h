#pragma once

#include <QByteArray>
#include <optional>

#include "storage/DatabaseThread.h"
#include "storage/SecureStore.h"

namespace trelva::core {
class Random;
}

namespace trelva::storage {

struct FileSecureStoreOptions {
    // Empty: the application's local data folder.
    QString folder = {};
    QString fileName = QStringLiteral("trelva-pdv-secure.sqlite3");
};

// Secrets in a SQLite file of their own, for development builds and tests only (a production
// till keeps them in the OS vault). Each value is sealed with AES-256-GCM under a random
// master key, with a fresh 12-byte IV and the key's UTF-8 bytes as additional data, so a
// sealed value moved under another key does not open. The master key is kept in the same file
// (readable by its owner only): this guards against casual reading, not against someone who
// can read the user's files.
class FileSecureStore final : public SecureStore {
public:
    FileSecureStore(core::Random& random, FileSecureStoreOptions options = {});

    QString kind() const override { return QStringLiteral("web-indexeddb-aesgcm"); }
    QCoro::Task<std::optional<QString>> get(QString key) override;
    QCoro::Task<> set(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    // Removes every secret and the master key; the next set makes a new key.
    QCoro::Task<> clear() override;
    // Closes the file and forgets the master key held in memory.
    QCoro::Task<> close();

    const QString& filePath() const { return m_filePath; }

private:
    // Loaded once, then kept; of two callers (or two programs) creating it at once, the first
    // to store it wins and the other uses that one.
    QCoro::Task<QByteArray> masterKey();
    QCoro::Task<QByteArray> loadMasterKey();
    void forgetMasterKey();

    core::Random& m_random;
    QString m_filePath;
    std::optional<QByteArray> m_masterKey;
    quint64 m_keyGeneration = 0;  // bumped when the key is forgotten
    DatabaseThread m_thread;
};

}  // namespace trelva::storage
