/*
 * Holds the store record and its settings together as one immutable snapshot, backed by two keys
 * of the local database. Loading, saving and clearing all end in publish, which replaces the
 * shared pointer and then signals. Code that took an earlier snapshot keeps a consistent pair,
 * even across a suspension.
 */
#include "SettingsStore.h"

#include "storage/LocalDatabase.h"
#include "storage/StorageError.h"

namespace trelva::sync {

namespace {

template <class Record>
std::optional<Record> decodeStored(const std::optional<QJsonValue>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    // A failed decode gives the same nullopt as a missing key, and its error detail is dropped
    // without a log.
    auto record = Record::fromJson(*stored);
    return record ? std::optional<Record>(std::move(*record)) : std::nullopt;
}

// The stored value of key; a text that does not even parse is bad stored data like any other,
// and is taken as absent. Failures of the database itself reach the caller.
QCoro::Task<std::optional<QJsonValue>> readStored(storage::LocalDatabase& database, QString key) {
    try {
        co_return co_await database.kvGet(std::move(key));
    } catch (const storage::StorageError& error) {
        // Any other code is rethrown and ends load before it publishes, so the previous snapshot
        // stays.
        if (error.code() != QLatin1StringView("unreadable_record")) {
            throw;
        }
    }
    co_return std::nullopt;
}

}  // namespace

SettingsStore::SettingsStore(storage::LocalDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {}

void SettingsStore::publish(SettingsSnapshot snapshot) {
    m_snapshot = std::make_shared<const SettingsSnapshot>(std::move(snapshot));
    Q_EMIT snapshotChanged();
}

QCoro::Task<std::shared_ptr<const SettingsSnapshot>> SettingsStore::load() {
    const auto store =
        co_await m_lifetime.guard(readStored(m_database, QString(kBootstrapStoreKey)));
    const auto settings =
        co_await m_lifetime.guard(readStored(m_database, QString(kBootstrapSettingsKey)));
    // Both reads finish before this single publication, so listeners never see a new store beside
    // settings not yet reloaded.
    publish(
        {decodeStored<domain::StoreInfo>(store), decodeStored<domain::StoreSettings>(settings)});
    // GCC 12 moves from a member named in co_return: copied out explicitly.
    co_return std::shared_ptr<const SettingsSnapshot>(m_snapshot);
}

QCoro::Task<> SettingsStore::save(domain::StoreInfo store,
                                  std::optional<domain::StoreSettings> settings) {
    co_await m_lifetime.guard(m_database.kvSet(QString(kBootstrapStoreKey), store.toJson()));
    if (settings) {
        co_await m_lifetime.guard(
            m_database.kvSet(QString(kBootstrapSettingsKey), settings->toJson()));
    }
    // The held settings are read after the writes, so a publication made while they were suspended
    // is not undone by an older copy.
    publish({std::move(store), settings ? std::move(settings) : m_snapshot->settings});
}

QCoro::Task<> SettingsStore::saveBootstrap(domain::BootstrapAnswer answer) {
    auto store = answer.store.toStoreInfo();
    co_await save(std::move(store), std::move(answer.settings));
}

void SettingsStore::clear() {
    publish({});
}

domain::SettingsValues SettingsStore::values() const {
    // After clear, or before the first load, this takes the defaults branch, and ttlHours follows
    // it.
    return m_snapshot->settings ? m_snapshot->settings->values
                                : domain::StoreSettings::defaults().values;
}

qint64 SettingsStore::ttlHours() const {
    return values().offline.operatorCredentialTtlHours;
}

}  // namespace trelva::sync
