/*
 * Tries a vault with a full round trip of one fixed entry and turns a vault command error into
 * false.
 */
#include "platform/VaultProbe.h"

namespace trelva::platform {

namespace {

const QString kProbeKey = QStringLiteral("vault-probe");
const QString kProbeValue = QStringLiteral("ok");

}  // namespace

QCoro::Task<bool> isVaultAvailable(VaultCommands& vault) {
    try {
        co_await vault.secureStoreSet(kProbeKey, kProbeValue);
        const std::optional<QString> readBack = co_await vault.secureStoreGet(kProbeKey);
        // Deleted before the comparison, so a mismatch leaves no entry behind.
        co_await vault.secureStoreDelete(kProbeKey);
        co_return readBack == kProbeValue;
    } catch (const VaultCommandError&) {
        co_return false;
    }
}

}  // namespace trelva::platform
