#pragma once

#include "host/AppIdentity.h"
#include "host/CheckedVaultCommands.h"
#include "host/KeychainVault.h"

namespace trelva::host {

// The vault commands over the operating system's credential vault, one entry per key under
// the application identifier as service name.
class KeychainVaultCommands final : public CheckedVaultCommands {
public:
    explicit KeychainVaultCommands(QString service = kAppIdentifier.toString())
        : CheckedVaultCommands(std::make_unique<KeychainVault>(), std::move(service)) {}
};

}  // namespace trelva::host
