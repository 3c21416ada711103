#pragma once

#include <QCryptographicHash>
#include <QJsonObject>
#include <QMap>
#include <memory>
#include <stdexcept>

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "domain/SessionRecords.h"
#include "identity/ClockGuard.h"
#include "identity/OfflineCredentialVault.h"
#include "platform/VaultCommands.h"
#include "storage/SecureStore.h"
#include "support/FakeRandom.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

namespace trelva::identity::testing {

// Secrets in memory; each operation can be told to fail. A failure is what the real stores
// raise: by default what the desktop store passes on from a failing OS vault (VaultCommandError
// with the vault's text), or with failAsStore the store's own SecureStoreError.
class MemorySecureStore final : public storage::SecureStore {
public:
    QMap<QString, QString> entries;
    bool failGet = false;
    bool failSet = false;
    bool failRemove = false;
    bool failClear = false;
    bool failAsStore = false;

    QString kind() const override { return QStringLiteral("memory"); }
    QCoro::Task<std::optional<QString>> get(QString key) override {
        check(failGet, QStringLiteral("falha ao ler o cofre"));
        co_return entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt;
    }
    QCoro::Task<> set(QString key, QString value) override {
        check(failSet, QStringLiteral("falha ao gravar no cofre"));
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        check(failRemove, QStringLiteral("falha ao apagar do cofre"));
        entries.remove(key);
        co_return;
    }
    QCoro::Task<> clear() override {
        check(failClear, QStringLiteral("falha ao apagar do cofre"));
        entries.clear();
        co_return;
    }

    // The text a failure carries, as the log shows it.
    QString failureText(const QString& vaultText) const {
        return failAsStore ? QStringLiteral("secure_store_unavailable") : vaultText;
    }

private:
    void check(bool fail, const QString& vaultText) const {
        if (!fail) {
            return;
        }
        if (failAsStore) {
            throw storage::SecureStoreError(QStringLiteral("unavailable"));
        }
        throw platform::VaultCommandError(vaultText);
    }
};

// ---- offline credentials ---------------------------------------------------------------------

// A fast stand-in for PBKDF2 in tests that only count or order derivations: SHA-256 of the
// inputs, so a right PIN still matches and a wrong one does not.
inline QCoro::Task<QByteArray> hashedDerivation(QByteArray pin, QByteArray salt, int iterations) {
    co_return QCryptographicHash::hash(pin + salt + QByteArray::number(iterations),
                                       QCryptographicHash::Sha256);
}

// The derivations a vault asked for, in order.
struct DerivationLog {
    struct Call {
        QByteArray salt;
        int iterations;
    };
    QList<Call> calls;
};

// Logs each derivation, then derives with `inner`.
inline PinDerivation loggedDerivation(std::shared_ptr<DerivationLog> log, PinDerivation inner) {
    return [log, inner](QByteArray pin, QByteArray salt, int iterations) {
        log->calls.append({salt, iterations});
        return inner(std::move(pin), std::move(salt), iterations);
    };
}

inline domain::OperatorInfo operatorWith(QStringList permissions,
                                         QString name = QStringLiteral("Maria Souza")) {
    return {.userId = QStringLiteral("0190a3c4-1111-7000-8000-000000000001"),
            .name = std::move(name),
            .roleName = QStringLiteral("Supervisor"),
            .permissions = std::move(permissions)};
}

// A vault over an in-memory secure store, a fake clock and a recording logger. `restart()`
// builds a new vault over the same store, as a restart of the terminal would.
class OfflineVaultHarness {
public:
    explicit OfflineVaultHarness(int iterations = 1'000, PinDerivation inner = backgroundPbkdf2())
        : m_iterations(iterations), m_inner(std::move(inner)) {
        restart();
    }

    void restart() {
        vault = std::make_unique<OfflineCredentialVault>(store, clockGuard, clock, random, logger,
                                                         m_iterations,
                                                         loggedDerivation(derivations, m_inner));
    }

    // The stored record of a code, parsed (empty when absent or not an object).
    QJsonObject record(const QString& code) const {
        return core::parseJsonObject(store.entries.value(kOfflineCredentialPrefix + code).toUtf8())
            .value_or(QJsonObject{});
    }
    void putRecord(const QString& code, const QJsonObject& record) {
        store.entries.insert(kOfflineCredentialPrefix + code,
                             QString::fromUtf8(core::toJsonText(record)));
    }

    MemorySecureStore store;
    core::FakeClock clock;
    core::FakeRandom random;
    core::RecordingLogger logger;
    ClockGuard clockGuard{store, clock, logger};
    std::shared_ptr<DerivationLog> derivations = std::make_shared<DerivationLog>();
    std::unique_ptr<OfflineCredentialVault> vault;

private:
    int m_iterations;
    PinDerivation m_inner;
};

}  // namespace trelva::identity::testing
