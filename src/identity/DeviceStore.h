#pragma once

#include <qcorotask.h>

#include <QStringList>
#include <optional>
#include <stdexcept>

#include "identity/DeviceRecord.h"

namespace trelva::storage {
class SecureStore;
class LocalDatabase;
}  // namespace trelva::storage
namespace trelva::core {
class Logger;
}

namespace trelva::identity {

// Some step of a device wipe failed; the others still ran. reasons() holds each failure's text.
class WipeIncompleteError : public std::runtime_error {
public:
    explicit WipeIncompleteError(QStringList reasons)
        : std::runtime_error("wipe_incomplete"), m_reasons(std::move(reasons)) {}
    const QStringList& reasons() const { return m_reasons; }

private:
    QStringList m_reasons;
};

// Reads, writes and wipes the terminal's device record and, on wipe, every secret and cache
// tied to the store it was paired with.
class DeviceStore {
public:
    DeviceStore(storage::SecureStore& secureStore, storage::LocalDatabase& database,
                core::Logger& logger);

    // Nothing when absent or unusable (logged); the stored entry is left as it is.
    QCoro::Task<std::optional<DeviceRecord>> load();
    QCoro::Task<> save(DeviceRecord record);
    // Empties the secure store and the local caches (server.url, outbox and ledger stay).
    // Throws WipeIncompleteError after trying both when either failed.
    QCoro::Task<> wipe();

private:
    storage::SecureStore& m_secureStore;
    storage::LocalDatabase& m_database;
    core::Logger& m_logger;
};

}  // namespace trelva::identity
