#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "core/Lifetime.h"
#include "platform/AppIdentity.h"
#include "platform/CheckedVaultCommands.h"

namespace trelva::platform {

// An in-memory credential vault for tests. Like the real one it answers on a later turn of
// the event loop, and it can be told to be unavailable or to fail chosen requests. A request
// still waiting for its turn when the vault goes ends with Cancelled.
class FakeVault final : public VaultBackend {
public:
    enum class Operation { Read, Write, Remove };
    // Decides, per request, whether it fails; gets the entry's user name (the command's key).
    using FailureRule = std::function<bool(const QString& user)>;

    QCoro::Task<VaultRead> readSecret(QString service, QString user) override;
    QCoro::Task<VaultStatus> writeSecret(QString service, QString user, QString secret) override;
    QCoro::Task<VaultStatus> removeSecret(QString service, QString user) override;

    // While set, every request answers Unavailable.
    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    // Requests of this kind for which rule returns true answer Failed and change nothing;
    // an empty rule lets them succeed again.
    void failWhen(Operation operation, FailureRule rule);
    void failAll(Operation operation) {
        failWhen(operation, [](const QString&) { return true; });
    }

    std::optional<QString> secret(const QString& service, const QString& user) const;
    // The user names with an entry under service, sorted.
    QStringList users(const QString& service) const;

private:
    // Unavailable or Failed when the request must not go through; nullopt otherwise.
    std::optional<VaultStatus> refusal(Operation operation, const QString& user) const;

    bool m_unavailable = false;
    std::map<Operation, FailureRule> m_failures;
    std::map<std::pair<QString, QString>, QString> m_entries;
    core::LifetimeGuard m_lifetime;
};

// The vault commands over a FakeVault, with exactly the checks of the real ones.
class FakeVaultCommands final : public CheckedVaultCommands {
public:
    explicit FakeVaultCommands(QString service = kAppIdentifier.toString());

    FakeVault& vault() const { return static_cast<FakeVault&>(backend()); }
    // What the vault holds for key under this object's service.
    std::optional<QString> storedSecret(const QString& key) const;
    QStringList storedKeys() const;
};

}  // namespace trelva::platform
