#include "BuildConfig.h"

namespace trelva::app {

QString stripTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

BuildConfig BuildConfig::fromBuild() {
    BuildConfig config;
    config.apiUrl = stripTrailingSlashes(QStringLiteral("http://localhost:3333"));
    config.appVersion = QStringLiteral(TRELVA_APP_VERSION);
    config.mock = false;
    config.production = TRELVA_PRODUCTION != 0;
    return config;
}

}  // namespace trelva::app
