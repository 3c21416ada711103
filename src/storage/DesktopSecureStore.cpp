/*
 * Keeps texts in the OS vault by cutting them into chunk entries and adding one count entry that
 * makes them readable as a whole. Writes pass through m_writes and then reach rawWrite or
 * rawDelete, while get goes straight to rawRead; all three start from chunkCount. The list of
 * stored keys is itself a value under kIndexKey and passes through the same functions, so clearNow
 * can find what to delete. The order of index, chunk and count writes decides what an interrupted
 * operation leaves behind.
 */
#include "storage/DesktopSecureStore.h"

#include <QJsonArray>

#include "core/Json.h"
#include "core/Logger.h"
#include "platform/VaultCommands.h"

namespace trelva::storage {

namespace {

const QString kIndexKey = QStringLiteral("__index__");

// For the key "pin" the count sits at "pin#n" and the chunks at "pin#0", "pin#1" and on; a letter
// cannot clash with a chunk number.
QString countEntry(const QString& key) {
    return key + QStringLiteral("#n");
}

QString chunkEntry(const QString& key, int index) {
    return key + QLatin1Char('#') + QString::number(index);
}

SecureStoreError decryptFailed() {
    return SecureStoreError(QStringLiteral("decrypt_failed"));
}

// The count as written by this store: plain decimal digits, 1 to 64.
std::optional<int> parseCount(const QString& text) {
    // The two-character limit also keeps toInt from overflowing: "64" passes, "100" fails on
    // length, and "0" and "65" fail the range check below.
    if (text.isEmpty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) {
        return std::nullopt;
    }
    const int count = text.toInt();
    if (count < 1 || count > kVaultMaxChunks) {
        return std::nullopt;
    }
    return count;
}

QJsonObject reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::VaultCommandError& vaultError) {
        return {{QStringLiteral("reason"), vaultError.text()}};
    } catch (const std::exception& other) {
        return {{QStringLiteral("reason"), QString::fromUtf8(other.what())}};
    }
}

}  // namespace

QStringList splitIntoChunks(const QString& value, int maxUnits) {
    QStringList chunks;
    qsizetype start = 0;
    do {
        qsizetype end = std::min(start + maxUnits, value.size());
        // A cut between the halves of a pair moves back one unit: with 901 units and a pair at 899
        // and 900, the chunks hold 899 and 2 units. Asking for end > start + 1 keeps the chunk
        // from becoming empty, which would repeat for ever when maxUnits is 1.
        if (end < value.size() && end > start + 1 && value.at(end - 1).isHighSurrogate() &&
            value.at(end).isLowSurrogate()) {
            --end;
        }
        chunks.append(value.mid(start, end - start));
        start = end;
    } while (start < value.size());
    return chunks;
}

DesktopSecureStore::DesktopSecureStore(platform::VaultCommands& vault, core::Logger& logger)
    : m_vault(vault), m_logger(logger) {}

QCoro::Task<std::optional<QString>> DesktopSecureStore::get(QString key) {
    co_return co_await rawRead(key);
}

QCoro::Task<> DesktopSecureStore::set(QString key, QString value) {
    return m_writes.run(
        [this, key = std::move(key), value = std::move(value)] { return setNow(key, value); });
}

QCoro::Task<> DesktopSecureStore::remove(QString key) {
    return m_writes.run([this, key = std::move(key)] { return removeNow(key); });
}

QCoro::Task<> DesktopSecureStore::clear() {
    return m_writes.run([this] { return clearNow(); });
}

QCoro::Task<> DesktopSecureStore::setNow(QString key, QString value) {
    // Listed before written: if the write then fails, clear still knows the key, whereas the other
    // order could leave a secret that no index entry points to.
    co_await updateIndex(key, true);
    co_await rawWrite(key, value);
}

QCoro::Task<> DesktopSecureStore::removeNow(QString key) {
    // The reverse of setNow for the same reason: the key stays listed until its entries are gone.
    co_await rawDelete(key);
    co_await updateIndex(key, false);
}

// The index is left untouched until the very end, so a clear that fails part-way can simply
// be run again.
QCoro::Task<> DesktopSecureStore::clearNow() {
    const QStringList keys = co_await readIndex();
    for (const auto& key : keys) {
        co_await rawDelete(key);
    }
    co_await rawDelete(kIndexKey);
}

// Nullopt means the key has no value; a count that does not parse throws, which also stops
// rawWrite and rawDelete before they change an entry.
QCoro::Task<std::optional<int>> DesktopSecureStore::chunkCount(QString key) {
    const auto text = co_await m_lifetime.guard(m_vault.secureStoreGet(countEntry(key)));
    if (!text) {
        co_return std::nullopt;
    }
    const auto count = parseCount(*text);
    if (!count) {
        throw decryptFailed();
    }
    co_return count;
}

QCoro::Task<std::optional<QString>> DesktopSecureStore::rawRead(QString key) {
    const auto count = co_await chunkCount(key);
    if (!count) {
        co_return std::nullopt;
    }
    QString value;
    for (int i = 0; i < *count; ++i) {
        const auto chunk = co_await m_lifetime.guard(m_vault.secureStoreGet(chunkEntry(key, i)));
        // A gap is an error, since joining the rest would return a shortened secret as if it were
        // whole.
        if (!chunk) {
            throw decryptFailed();
        }
        value += *chunk;
    }
    co_return value;
}

QCoro::Task<> DesktopSecureStore::rawWrite(QString key, QString value) {
    const auto oldCount = co_await chunkCount(key);
    const QStringList chunks = splitIntoChunks(value);
    if (chunks.size() > kVaultMaxChunks) {
        throw SecureStoreError(QStringLiteral("invalid_input"));
    }
    // The chunks an overwrite replaces, to put back if it fails part-way. Unreadable old
    // chunks leave nothing worth restoring.
    QStringList oldChunks;
    for (int i = 0; oldCount && i < *oldCount; ++i) {
        const auto chunk = co_await m_lifetime.guard(m_vault.secureStoreGet(chunkEntry(key, i)));
        if (!chunk) {
            oldChunks.clear();
            break;
        }
        oldChunks.append(*chunk);
    }

    // Chunks go first and the count last. written is the number of chunk writes that succeeded: it
    // stays 2 if chunk 2 fails, and equals chunks.size() when only the count write fails.
    int written = 0;
    std::exception_ptr failure;
    try {
        for (; written < chunks.size(); ++written) {
            co_await m_lifetime.guard(
                m_vault.secureStoreSet(chunkEntry(key, written), chunks[written]));
        }
        co_await m_lifetime.guard(
            m_vault.secureStoreSet(countEntry(key), QString::number(chunks.size())));
    } catch (const std::exception&) {  // not Cancelled: this store may be gone
        failure = std::current_exception();
    }

    // Handled here since C++ allows no co_await inside a catch block.
    if (failure) {
        // Under the old count (or none), chunks past it are orphans and chunks below it must
        // hold the old value again.
        const int kept = oldCount.value_or(0);
        // With 2 old chunks, 5 new ones and a failure at chunk 3, written is 3 and kept is 2:
        // chunk 2 is dropped, chunks 0 and 1 are restored. If written is below kept, the range is
        // empty and nothing is dropped.
        co_await dropOrphans(key, kept, oldCount ? written : chunks.size());
        co_await restoreChunks(key, oldChunks, std::min(written, kept));
        std::rethrow_exception(failure);
    }
    // After a shrink from 4 chunks to 2, entries 2 and 3 are dropped; the new count no longer
    // reaches them, so a failure here costs no data.
    if (oldCount && *oldCount > chunks.size()) {
        co_await dropOrphans(key, chunks.size(), *oldCount);
    }
}

QCoro::Task<> DesktopSecureStore::rawDelete(QString key) {
    const auto count = co_await chunkCount(key);
    co_await m_lifetime.guard(m_vault.secureStoreDelete(countEntry(key)));
    for (int i = 0; i < count.value_or(0); ++i) {
        co_await m_lifetime.guard(m_vault.secureStoreDelete(chunkEntry(key, i)));
    }
}

QCoro::Task<> DesktopSecureStore::dropOrphans(QString key, int from, int to) {
    for (int i = from; i < to; ++i) {
        std::exception_ptr failure;
        try {
            co_await m_lifetime.guard(m_vault.secureStoreDelete(chunkEntry(key, i)));
        } catch (const std::exception&) {  // not Cancelled: this store may be gone
            failure = std::current_exception();
        }
        if (failure) {
            m_logger.warn(QStringLiteral("limpeza de pedaço órfão falhou"), reasonOf(failure));
        }
    }
}

QCoro::Task<> DesktopSecureStore::restoreChunks(QString key, QStringList oldChunks, int replaced) {
    for (int i = 0; i < std::min<int>(replaced, oldChunks.size()); ++i) {
        std::exception_ptr failure;
        try {
            co_await m_lifetime.guard(m_vault.secureStoreSet(chunkEntry(key, i), oldChunks[i]));
        } catch (const std::exception&) {  // not Cancelled: this store may be gone
            failure = std::current_exception();
        }
        if (failure) {
            m_logger.warn(QStringLiteral("restauração de pedaço anterior falhou"),
                          reasonOf(failure));
        }
    }
}

QCoro::Task<QStringList> DesktopSecureStore::readIndex() {
    const auto text = co_await rawRead(kIndexKey);
    if (!text) {
        co_return QStringList{};
    }
    const auto parsed = core::parseJson(text->toUtf8());
    // Taking a damaged index for an empty one would let updateIndex overwrite the list of keys.
    if (!parsed || !parsed->isArray()) {
        throw decryptFailed();
    }
    QStringList keys;
    for (const auto& element : parsed->toArray()) {
        if (element.isString()) {
            keys.append(element.toString());
        }
    }
    co_return keys;
}

QCoro::Task<> DesktopSecureStore::updateIndex(QString key, bool listed) {
    QStringList keys = co_await readIndex();
    // True when the index is already as wanted, which saves rewriting it on each overwrite of a
    // known key.
    if (keys.contains(key) == listed) {
        co_return;
    }
    if (listed) {
        keys.append(key);
    } else {
        keys.removeAll(key);
    }
    co_await rawWrite(kIndexKey,
                      QString::fromUtf8(core::toJsonText(QJsonArray::fromStringList(keys))));
}

}  // namespace trelva::storage
