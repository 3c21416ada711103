#pragma once

#include <qcorotask.h>

#include "platform/VaultCommands.h"

namespace trelva::platform {

// Whether the vault works: a probe entry is written, read back and deleted. Writing matters:
// a Secret Service without a usable keyring answers reads and still refuses every write.
// vault must outlive the task. Never throws.
QCoro::Task<bool> isVaultAvailable(VaultCommands& vault);

}  // namespace trelva::platform
