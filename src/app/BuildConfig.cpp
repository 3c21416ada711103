/*
 * Fills the build's configuration from compile-time macros and fixed defaults, leaving the
 * in-store server address absent.
 */
#include "BuildConfig.h"

namespace trelva::app {

BuildConfig BuildConfig::fromBuild() {
    BuildConfig config;
    config.apiUrl = QStringLiteral("http://localhost:3333");
    config.appVersion = QStringLiteral(TRELVA_APP_VERSION);
    config.mock = false;
    config.production = TRELVA_PRODUCTION != 0;
    return config;
}

}  // namespace trelva::app
