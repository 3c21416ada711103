#include "platform/CheckedVaultCommands.h"

#include "platform/VaultLimits.h"

namespace trelva::platform {

namespace {

constexpr QStringView kInvalidKey = u"chave inválida";
constexpr QStringView kUnavailable = u"cofre indisponível";
constexpr QStringView kValueTooLarge = u"valor grande demais";
constexpr QStringView kReadFailed = u"falha ao ler o cofre";
constexpr QStringView kWriteFailed = u"falha ao gravar no cofre";
constexpr QStringView kDeleteFailed = u"falha ao apagar do cofre";

[[noreturn]] void fail(QStringView text) {
    throw VaultCommandError(text.toString());
}

void requireValidKey(const QString& key) {
    if (!isValidVaultKey(key)) {
        fail(kInvalidKey);
    }
}

// Ok and NotFound are both answers; what NotFound means is up to the command.
void requireAnswer(VaultStatus status, QStringView failureText) {
    if (status == VaultStatus::Unavailable) {
        fail(kUnavailable);
    }
    if (status == VaultStatus::Failed) {
        fail(failureText);
    }
}

}  // namespace

CheckedVaultCommands::CheckedVaultCommands(std::unique_ptr<VaultBackend> backend, QString service)
    : m_backend(std::move(backend)), m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> CheckedVaultCommands::secureStoreGet(QString key) {
    requireValidKey(key);
    VaultRead read = co_await m_backend->readSecret(m_service, key);
    requireAnswer(read.status, kReadFailed);
    if (read.status == VaultStatus::NotFound) {
        co_return std::nullopt;
    }
    co_return std::move(read.secret);
}

QCoro::Task<> CheckedVaultCommands::secureStoreSet(QString key, QString value) {
    // The size of the value is decided before the key is looked at.
    if (countScalarValues(value) > kMaxVaultValueCharacters) {
        fail(kValueTooLarge);
    }
    requireValidKey(key);
    // Text outside the Basic Multilingual Plane can pass the character limit and still exceed
    // the secret cap; the vault refuses it as a write, without touching the entry.
    if (!fitsVaultSecret(value)) {
        fail(kWriteFailed);
    }
    const VaultStatus written = co_await m_backend->writeSecret(m_service, key, value);
    // A write that claims to have found nothing did not write anything.
    requireAnswer(written == VaultStatus::NotFound ? VaultStatus::Failed : written, kWriteFailed);
}

QCoro::Task<> CheckedVaultCommands::secureStoreDelete(QString key) {
    requireValidKey(key);
    // A missing entry is already what the caller wants.
    requireAnswer(co_await m_backend->removeSecret(m_service, key), kDeleteFailed);
}

}  // namespace trelva::platform
