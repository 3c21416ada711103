/*
 * Answers credential requests from a map in memory, one turn of the event loop after they were
 * made. Each request takes a lifetime token, suspends, checks the token, asks refusal() and only
 * then reads or changes the entries. The outcome therefore depends on the failure settings when
 * the coroutine resumes, not when it was called. The commands object at the end puts such a vault
 * behind the shared checks and lets tests read entries directly, without waiting for a turn.
 */
#include "support/FakeVaultCommands.h"

#include <coroutine>

#include "core/EventLoop.h"

namespace trelva::platform {

namespace {

// Lets the caller's code run on until the event loop turns, as a real vault request would.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { core::resumeLater(handle); }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<VaultRead> FakeVault::readSecret(QString service, QString user) {
    // Taken before the suspension and kept in the coroutine frame, so it can still be asked after
    // the wait when the vault itself is gone.
    const auto alive = m_lifetime.token();
    co_await NextTurn{};
    // Has to come before any member is used: the vault may have been destroyed during the wait.
    alive.throwIfEnded();
    if (const auto refused = refusal(Operation::Read, user)) {
        co_return VaultRead{*refused, {}};
    }
    const auto stored = secret(service, user);
    co_return stored ? VaultRead{VaultStatus::Ok, *stored} : VaultRead{VaultStatus::NotFound, {}};
}

QCoro::Task<VaultStatus> FakeVault::writeSecret(QString service, QString user, QString secret) {
    const auto alive = m_lifetime.token();
    co_await NextTurn{};
    alive.throwIfEnded();
    if (const auto refused = refusal(Operation::Write, user)) {
        co_return *refused;
    }
    // Replaces an earlier secret of the same pair. The moves come last because refusal() above
    // still reads user.
    m_entries.insert_or_assign({std::move(service), std::move(user)}, std::move(secret));
    co_return VaultStatus::Ok;
}

QCoro::Task<VaultStatus> FakeVault::removeSecret(QString service, QString user) {
    const auto alive = m_lifetime.token();
    co_await NextTurn{};
    alive.throwIfEnded();
    if (const auto refused = refusal(Operation::Remove, user)) {
        co_return *refused;
    }
    const bool removed = m_entries.erase({std::move(service), std::move(user)}) > 0;
    co_return removed ? VaultStatus::Ok : VaultStatus::NotFound;
}

void FakeVault::failWhen(Operation operation, FailureRule rule) {
    if (rule) {
        m_failures.insert_or_assign(operation, std::move(rule));
    } else {
        // An empty rule is never stored, since refusal() calls whatever it finds and calling an
        // empty std::function throws.
        m_failures.erase(operation);
    }
}

std::optional<QString> FakeVault::secret(const QString& service, const QString& user) const {
    const auto found = m_entries.find({service, user});
    if (found == m_entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

QStringList FakeVault::users(const QString& service) const {
    QStringList names;
    for (const auto& [entry, secretText] : m_entries) {
        if (entry.first == service) {
            names.append(entry.second);
        }
    }
    return names;  // the map keeps them sorted
}

std::optional<VaultStatus> FakeVault::refusal(Operation operation, const QString& user) const {
    if (m_unavailable) {
        return VaultStatus::Unavailable;
    }
    const auto rule = m_failures.find(operation);
    if (rule != m_failures.end() && rule->second(user)) {
        return VaultStatus::Failed;
    }
    return std::nullopt;
}

// The backend is created here as a FakeVault, which is what makes the static_cast in vault()
// valid.
FakeVaultCommands::FakeVaultCommands(QString service)
    : CheckedVaultCommands(std::make_unique<FakeVault>(), std::move(service)) {}

std::optional<QString> FakeVaultCommands::storedSecret(const QString& key) const {
    return vault().secret(service(), key);
}

QStringList FakeVaultCommands::storedKeys() const {
    return vault().users(service());
}

}  // namespace trelva::platform
