/*
 * Reduces the host's reachability reports to one online flag and signals its changes.
 */
#include "server/ConnectivityEnvironment.h"

#include <QNetworkInformation>

namespace trelva::server {

namespace {

bool counts(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

}  // namespace

void ConnectivityEnvironment::update(bool reachable) {
    // The flag starts true, so a first report of "reachable" emits nothing.
    if (reachable == m_online) {
        return;
    }
    // Stored before the signal, so a slot that calls isOnline() sees the new value.
    m_online = reachable;
    if (reachable) {
        Q_EMIT online();
    } else {
        Q_EMIT offline();
    }
}

HostConnectivity::HostConnectivity(QObject* parent) : ConnectivityEnvironment(parent) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;  // no backend: the host cannot tell, so it stays online
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    // Runs before outside code can connect to this object; read isOnline() for the initial state.
    update(counts(information->reachability()));
    connect(
        information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { update(counts(reachability)); });
}

}  // namespace trelva::server
