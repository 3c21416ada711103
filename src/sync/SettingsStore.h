#pragma once

#include <qcorotask.h>

#include <QObject>
#include <memory>
#include <optional>

#include "core/Lifetime.h"
#include "domain/Operations.h"
#include "domain/StoreRecords.h"
#include "identity/LoginSettings.h"

namespace trelva::storage {
class LocalDatabase;
}

namespace trelva::sync {

inline constexpr QLatin1StringView kBootstrapStoreKey{"bootstrap.store"};
inline constexpr QLatin1StringView kBootstrapSettingsKey{"bootstrap.settings"};

struct SettingsSnapshot {
    std::optional<domain::StoreInfo> store;
    std::optional<domain::StoreSettings> settings;
};

// What the terminal knows of its store and the store's settings, as last received from the
// server: held in memory for synchronous reads, persisted in the key-value store, with the
// built-in defaults while no settings are known. snapshotChanged follows every publication,
// even one that changed nothing.
class SettingsStore : public QObject, public identity::LoginSettings {
    Q_OBJECT

public:
    explicit SettingsStore(storage::LocalDatabase& database, QObject* parent = nullptr);

    std::shared_ptr<const SettingsSnapshot> snapshot() const { return m_snapshot; }

    // A stored value that does not match its layout is taken as absent. Database errors pass.
    QCoro::Task<std::shared_ptr<const SettingsSnapshot>> load();
    // Without settings, bootstrap.settings is left alone and the held settings stay. The
    // snapshot changes only after the writes succeeded.
    QCoro::Task<> save(domain::StoreInfo store,
                       std::optional<domain::StoreSettings> settings = std::nullopt) override;
    QCoro::Task<> saveBootstrap(domain::BootstrapAnswer answer);
    // Empties the snapshot; the stored keys stay until the caches are cleared.
    void clear();

    domain::SettingsValues values() const;
    qint64 ttlHours() const override;
    std::optional<domain::StoreInfo> heldStore() const override { return m_snapshot->store; }

Q_SIGNALS:
    void snapshotChanged();

private:
    void publish(SettingsSnapshot snapshot);

    storage::LocalDatabase& m_database;
    std::shared_ptr<const SettingsSnapshot> m_snapshot = std::make_shared<const SettingsSnapshot>();
    core::LifetimeGuard m_lifetime;
};

}  // namespace trelva::sync
