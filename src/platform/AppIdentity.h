#pragma once

#include <QStringView>

namespace trelva::platform {

// What the executable says about itself. The application identifier also names the
// credential vault's service, so changing it orphans every secret already stored.
// The Windows version resource (windows/trelva-pdv.rc) repeats these values.
inline constexpr QStringView kAppIdentifier = u"br.com.trelva.pdv";
inline constexpr QStringView kProductName = u"TrelvaPdv";
inline constexpr QStringView kProductVersion = u"0.1.0";
inline constexpr QStringView kProductDescription = u"TrelvaPdv — PDV Windows";

}  // namespace trelva::platform
