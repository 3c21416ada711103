/*
 * Decides from scheme, host and port whether a URL may be contacted.
 */
#include "server/ConnectPolicy.h"

namespace trelva::server {

bool ConnectPolicy::allows(const QUrl& url) const {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme();
    if (scheme == u"https") {
        return true;
    }
    if (scheme != u"http") {
        return false;
    }
    // Exact names only, so "::1" is refused; a URL without a port counts as port 80.
    const QString host = url.host();
    const bool loopbackName = host == u"localhost" || host == u"127.0.0.1";
    return loopbackName && url.port(80) == plainHttpPort;
}

}  // namespace trelva::server
