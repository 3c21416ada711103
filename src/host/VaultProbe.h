#pragma once

#include <qcorotask.h>

#include "host/VaultCommands.h"

namespace trelva::host {

// Whether the vault works: a probe entry is written, read back and deleted. Writing matters:
// a Secret Service without a usable keyring answers reads and still refuses every write.
// vault must outlive the task. Never throws.
QCoro::Task<bool> isVaultAvailable(VaultCommands& vault);

}  // namespace trelva::host
