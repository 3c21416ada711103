#pragma once

#include "platform/VaultBackend.h"

namespace trelva::platform {

// The operating system's credential vault through QtKeychain: the Credential Manager on
// Windows (generic credentials), the Secret Service on Linux. Requests are awaited, never
// blocking the event loop; there is never a plaintext fallback.
class KeychainVault final : public VaultBackend {
public:
    QCoro::Task<VaultRead> readSecret(QString service, QString user) override;
    QCoro::Task<VaultStatus> writeSecret(QString service, QString user, QString secret) override;
    QCoro::Task<VaultStatus> removeSecret(QString service, QString user) override;
};

}  // namespace trelva::platform
