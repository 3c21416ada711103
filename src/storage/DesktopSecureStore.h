#pragma once

#include <QStringList>

#include "core/Lifetime.h"
#include "core/SerialQueue.h"
#include "storage/SecureStore.h"

namespace trelva::core {
class Logger;
}
namespace trelva::platform {
class VaultCommands;
}

namespace trelva::storage {

inline constexpr int kVaultChunkUnits = 900;
inline constexpr int kVaultMaxChunks = 64;

// Consecutive slices of at most maxUnits UTF-16 code units, never separating the two halves of
// a surrogate pair (the vault carries text, and half a pair is not text). The empty text is
// one empty chunk.
QStringList splitIntoChunks(const QString& value, int maxUnits = kVaultChunkUnits);

// Secrets in the OS credential vault. One vault entry holds at most 1000 characters, so a
// value V of key K is kept as K#0 … K#(n-1) (the chunks) and K#n (the count n, 1 to 64). The
// key list lives under __index__ with the same layout, so that clear() finds every key.
// Writes (set, remove, clear) run one at a time, so index updates never interleave. A failed
// overwrite puts the old chunks back, so a reader sees the old value or the new one.
// Vault failures reach the caller unchanged (VaultCommandError with the vault's text).
class DesktopSecureStore final : public SecureStore {
public:
    DesktopSecureStore(platform::VaultCommands& vault, core::Logger& logger);

    QString kind() const override { return QStringLiteral("desktop-credential-manager"); }
    QCoro::Task<std::optional<QString>> get(QString key) override;
    QCoro::Task<> set(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> clear() override;

private:
    QCoro::Task<> setNow(QString key, QString value);
    QCoro::Task<> removeNow(QString key);
    QCoro::Task<> clearNow();
    QCoro::Task<std::optional<int>> chunkCount(QString key);
    QCoro::Task<std::optional<QString>> rawRead(QString key);
    QCoro::Task<> rawWrite(QString key, QString value);
    QCoro::Task<> rawDelete(QString key);
    QCoro::Task<QStringList> readIndex();
    QCoro::Task<> updateIndex(QString key, bool listed);
    // Best-effort removal of entries no count refers to; failures are only logged.
    QCoro::Task<> dropOrphans(QString key, int from, int to);
    // Best-effort return of the chunks a failed overwrite replaced.
    QCoro::Task<> restoreChunks(QString key, QStringList oldChunks, int replaced);

    platform::VaultCommands& m_vault;
    core::Logger& m_logger;
    core::SerialQueue m_writes;
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::storage
