#pragma once

#include <memory>

#include "platform/VaultBackend.h"
#include "platform/VaultCommands.h"

namespace trelva::platform {

// The vault commands with their checks, limits and error texts, over any vault backend:
// the OS vault in the application and an in-memory one in tests share this one logic.
class CheckedVaultCommands : public VaultCommands {
public:
    // service names the vault entries: the application identifier in the application, a
    // scratch name in tests.
    CheckedVaultCommands(std::unique_ptr<VaultBackend> backend, QString service);

    QCoro::Task<std::optional<QString>> secureStoreGet(QString key) override;
    QCoro::Task<> secureStoreSet(QString key, QString value) override;
    QCoro::Task<> secureStoreDelete(QString key) override;

protected:
    VaultBackend& backend() const { return *m_backend; }
    const QString& service() const { return m_service; }

private:
    std::unique_ptr<VaultBackend> m_backend;
    QString m_service;
};

}  // namespace trelva::platform
