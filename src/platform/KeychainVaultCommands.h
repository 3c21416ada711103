#pragma once

#include "platform/AppIdentity.h"
#include "platform/CheckedVaultCommands.h"
#include "platform/KeychainVault.h"

namespace trelva::platform {

// The vault commands over the operating system's credential vault, one entry per key under
// the application identifier as service name.
class KeychainVaultCommands final : public CheckedVaultCommands {
public:
    explicit KeychainVaultCommands(QString service = kAppIdentifier.toString())
        : CheckedVaultCommands(std::make_unique<KeychainVault>(), std::move(service)) {}
};

}  // namespace trelva::platform
