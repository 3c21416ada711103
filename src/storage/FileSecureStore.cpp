/*
 * Encrypts secrets with AES-256-GCM and keeps them in a SQLite table, with the database work done
 * as jobs on m_thread and the cryptography on the caller's side. set gets the master key, seals
 * the value under a new IV and writes the row; get reads the row, gets the key and opens it.
 * masterKey serves the cached key or loads it through storedOrNewKey, which also creates it on
 * first use. clear and close drop the cached key, and m_keyGeneration keeps a load that was
 * already under way from caching it again.
 */
#include "storage/FileSecureStore.h"

#include <openssl/evp.h>

#include <QFile>

#include "core/Random.h"
#include "storage/Connection.h"
#include "storage/StorageError.h"

namespace trelva::storage {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 12;
constexpr int kTagBytes = 16;

class CryptoFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw CryptoFailure("cipher context unavailable");
    }
    return context;
}

// The const overload leaves shared data alone, while the one below calls data(), which detaches
// first, so writing through it changes no other copy.
const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytesOf(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

// Ciphertext followed by the 16-byte tag.
QByteArray seal(const QByteArray& key, const QByteArray& iv, const QByteArray& aad,
                const QByteArray& plain) {
    // key must hold 32 bytes and iv 12: OpenSSL gets bare pointers and cannot check. A 5-byte text
    // gives 21 bytes, 5 of ciphertext and 16 of tag.
    auto context = newContext();
    QByteArray sealed(plain.size() + kTagBytes, Qt::Uninitialized);
    int aadLength = 0;
    int length = 0;  // GCM writes everything in the update; the final call adds nothing
    int finalLength = 0;
    // The order is required: cipher, IV length, key and IV, additional data (null output), text,
    // final, and only then the tag. An empty text skips its update, so the tag is the whole
    // result.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kIvBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &aadLength, bytesOf(aad),
                          static_cast<int>(aad.size())) != 1 ||
        (!plain.isEmpty() &&
         EVP_EncryptUpdate(context.get(), bytesOf(sealed), &length, bytesOf(plain),
                           static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), bytesOf(sealed) + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            bytesOf(sealed) + plain.size()) != 1) {
        throw CryptoFailure("encryption failed");
    }
    return sealed;
}

QByteArray open(const QByteArray& key, const QByteArray& iv, const QByteArray& aad,
                const QByteArray& sealed) {
    // A short iv would be read past its end, and fewer than 16 sealed bytes would make cipherBytes
    // negative. Exactly 16 is the sealed empty text.
    if (iv.size() != kIvBytes || sealed.size() < kTagBytes) {
        throw CryptoFailure("malformed record");
    }
    auto context = newContext();
    const qsizetype cipherBytes = sealed.size() - kTagBytes;
    QByteArray plain(cipherBytes, Qt::Uninitialized);
    QByteArray tag = sealed.right(kTagBytes);
    int aadLength = 0;
    int length = 0;
    int finalLength = 0;
    // The tag must be set before the final call, which is where it is compared. Until that
    // succeeds plain is unverified, so a failure throws it away.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kIvBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &aadLength, bytesOf(aad),
                          static_cast<int>(aad.size())) != 1 ||
        (cipherBytes > 0 &&
         EVP_DecryptUpdate(context.get(), bytesOf(plain), &length, bytesOf(sealed),
                           static_cast<int>(cipherBytes)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytesOf(plain) + length, &finalLength) != 1) {
        throw CryptoFailure("authentication failed");
    }
    return plain;
}

std::unique_ptr<Connection> openSecureFile(const QString& path) {
    auto connection = std::make_unique<Connection>(path);
    // The log files SQLite creates next to it take the same permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    connection->enableWriteAheadLog();
    // With a write-ahead log, FULL syncs the log at each commit, so a stored secret survives a
    // power cut; NORMAL could lose the latest commits.
    connection->exec("PRAGMA synchronous = FULL");
    // Another store may be creating the same file: the write lock is taken up front, where
    // the busy timeout applies, rather than upgraded from a read lock, where it does not.
    connection->transaction([&] {
        // Runs at each opening, hence IF NOT EXISTS.
        connection->exec(R"sql(
            CREATE TABLE IF NOT EXISTS keys (name TEXT PRIMARY KEY NOT NULL, key BLOB NOT NULL);
            CREATE TABLE IF NOT EXISTS secrets (
                key TEXT PRIMARY KEY NOT NULL,
                iv BLOB NOT NULL,
                ct BLOB NOT NULL
            );
            PRAGMA user_version = 1;
        )sql");
    });
    return connection;
}

struct SealedRecord {
    QByteArray iv;
    QByteArray ct;
};

// The database jobs are built in plain functions, never inside a co_await expression (see the
// closure rule in docs/architecture.md).
QCoro::Task<std::optional<SealedRecord>> readSealed(DatabaseThread& thread, const QString& key) {
    return thread.run<std::optional<SealedRecord>>(
        [key](Connection& connection) -> std::optional<SealedRecord> {
            auto query = connection.query("SELECT iv, ct FROM secrets WHERE key = ?");
            query.bind(1, key);
            if (!query.next()) {
                return std::nullopt;
            }
            return SealedRecord{query.bytes(0), query.bytes(1)};
        });
}

QCoro::Task<> writeSealed(DatabaseThread& thread, const QString& key, const SealedRecord& record) {
    return thread.run<void>([key, record](Connection& connection) {
        // Replacing the row changes iv and ct together; a ct opens only with the iv it was sealed
        // with.
        connection.query("INSERT OR REPLACE INTO secrets (key, iv, ct) VALUES (?, ?, ?)")
            .bind(1, key)
            .bindBlob(2, record.iv)
            .bindBlob(3, record.ct)
            .run();
    });
}

QCoro::Task<> deleteSealed(DatabaseThread& thread, const QString& key) {
    return thread.run<void>([key](Connection& connection) {
        connection.query("DELETE FROM secrets WHERE key = ?").bind(1, key).run();
    });
}

// The stored master key, or candidate after storing it when there is none yet. One
// transaction, so that of two first users the first to store wins.
QCoro::Task<QByteArray> storedOrNewKey(DatabaseThread& thread, const QByteArray& candidate) {
    return thread.run<QByteArray>([candidate](Connection& connection) {
        return connection.transaction([&] {
            auto stored = connection.query("SELECT key FROM keys WHERE name = 'master'");
            // A key found here wins over candidate, which is then dropped: replacing it would make
            // the secrets already sealed unreadable.
            if (stored.next()) {
                return stored.bytes(0);
            }
            connection.query("INSERT INTO keys (name, key) VALUES ('master', ?)")
                .bindBlob(1, candidate)
                .run();
            return candidate;
        });
    });
}

}  // namespace

// The opener holds its own copy of the path, as it runs later on the database thread.
FileSecureStore::FileSecureStore(core::Random& random, FileSecureStoreOptions options)
    : m_random(random),
      m_filePath(storageFilePath(options.folder, options.fileName)),
      m_thread([path = m_filePath] { return openSecureFile(path); }) {}

QCoro::Task<QByteArray> FileSecureStore::masterKey() {
    if (m_masterKey) {
        // An explicit copy: co_return of a member moves out of it with QCoro 0.8.
        co_return QByteArray(*m_masterKey);
    }
    // Racing loads need no coordination: each runs the same select-or-insert transaction on
    // the database thread, so all of them end with the key stored first.
    co_return co_await loadMasterKey();
}

QCoro::Task<QByteArray> FileSecureStore::loadMasterKey() {
    // Noted before the first co_await. If clear() or close() finishes while the key is being read,
    // the number moves from 0 to 1, say, and the key read is returned but not cached.
    const quint64 generation = m_keyGeneration;
    QByteArray key;
    std::exception_ptr failure;
    try {
        const QByteArray candidate = m_random.bytes(kKeyBytes);
        key = co_await storedOrNewKey(m_thread, candidate);
        // seal and open pass the key without its length, so a wrong size has to be stopped here.
        if (key.size() != kKeyBytes) {
            throw CryptoFailure("stored master key has the wrong size");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        throw SecureStoreError(QStringLiteral("unavailable"), failure);
    }
    if (generation == m_keyGeneration) {
        m_masterKey = key;
    }
    co_return key;
}

void FileSecureStore::forgetMasterKey() {
    if (m_masterKey) {
        m_masterKey->fill('\0');
    }
    m_masterKey.reset();
    // Counts even when no key is cached, since a load may be under way.
    ++m_keyGeneration;
}

QCoro::Task<std::optional<QString>> FileSecureStore::get(QString key) {
    // The row is read before the key, so asking for an absent secret does not create a master key.
    const auto record = co_await readSealed(m_thread, key);
    if (!record) {
        co_return std::nullopt;
    }
    const QByteArray master = co_await masterKey();
    try {
        co_return QString::fromUtf8(open(master, record->iv, key.toUtf8(), record->ct));
    } catch (const CryptoFailure&) {
        throw SecureStoreError(QStringLiteral("decrypt_failed"), std::current_exception());
    }
}

QCoro::Task<> FileSecureStore::set(QString key, QString value) {
    const QByteArray master = co_await masterKey();
    // GCM breaks down when an IV repeats under one key, so each write draws a new one, even for an
    // unchanged value.
    const QByteArray iv = m_random.bytes(kIvBytes);
    SealedRecord record{iv, seal(master, iv, key.toUtf8(), value.toUtf8())};
    co_await writeSealed(m_thread, key, record);
}

QCoro::Task<> FileSecureStore::remove(QString key) {
    co_await deleteSealed(m_thread, key);
}

QCoro::Task<> FileSecureStore::clear() {
    co_await m_thread.run<void>([](Connection& connection) {
        // Both tables go in one transaction, so that no secret is left without its key. The cached
        // key is dropped only after success, so a failed clear keeps it in step with the file.
        connection.transaction([&] { connection.exec("DELETE FROM secrets; DELETE FROM keys;"); });
    });
    forgetMasterKey();
}

QCoro::Task<> FileSecureStore::close() {
    co_await m_thread.closeConnection();
    forgetMasterKey();
}

}  // namespace trelva::storage
