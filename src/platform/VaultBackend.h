#pragma once

#include <qcorotask.h>

#include <QString>

namespace trelva::platform {

// How a credential vault answered one request.
enum class VaultStatus {
    Ok,
    NotFound,     // no entry for (service, user)
    Unavailable,  // no vault answered
    Failed,       // the vault answered with an error
};

struct VaultRead {
    VaultStatus status = VaultStatus::Failed;
    QString secret;  // meaningful only when status is Ok
};

// One text secret per (service, user) in some credential vault. Implementations only talk to
// their vault; the checks and limits of the vault commands live in CheckedVaultCommands.
class VaultBackend {
public:
    virtual ~VaultBackend() = default;
    virtual QCoro::Task<VaultRead> readSecret(QString service, QString user) = 0;
    // Creates or replaces the entry in one call. Never answers NotFound.
    virtual QCoro::Task<VaultStatus> writeSecret(QString service, QString user, QString secret) = 0;
    virtual QCoro::Task<VaultStatus> removeSecret(QString service, QString user) = 0;
};

}  // namespace trelva::platform
