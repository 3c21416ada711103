#include "PlatformServices.h"

namespace trelva::app {

PlatformServices createPlatformServices(const PlatformOptions& options) {
    if (!isSupportedEnvironment(options.production, options.desktop)) {
        throw UnsupportedEnvironmentError();
    }
    PlatformServices platform;
    platform.kind = options.desktop ? PlatformServices::Kind::Desktop : PlatformServices::Kind::Web;
    return platform;
}

}  // namespace trelva::app
