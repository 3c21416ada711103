#pragma once

#include <qcorotask.h>

namespace trelva::platform {

// Whether the platform's credential vault service is there to answer at all. Used to tell
// "no vault" from "the vault refused" when a vault request fails without saying which.
QCoro::Task<bool> vaultServiceAnswers();

}  // namespace trelva::platform
