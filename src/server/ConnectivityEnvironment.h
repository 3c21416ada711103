#pragma once

#include <QObject>

namespace trelva::server {

// The host's own idea of network presence, and its "came back" / "went away" events.
class ConnectivityEnvironment : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // True when the host cannot tell.
    bool isOnline() const { return m_online; }

Q_SIGNALS:
    void online();
    void offline();

protected:
    // Emits online() or offline() on a change.
    void update(bool reachable);

private:
    bool m_online = true;
};

// Over QNetworkInformation's reachability: only "disconnected" is offline; unknown, local and
// site networks count as online (the server may be on the store's network).
class HostConnectivity final : public ConnectivityEnvironment {
    Q_OBJECT

public:
    explicit HostConnectivity(QObject* parent = nullptr);
};

// Set by hand: tests, and hosts without a network information backend.
class ManualConnectivity final : public ConnectivityEnvironment {
    Q_OBJECT

public:
    using ConnectivityEnvironment::ConnectivityEnvironment;
    void setOnline(bool reachable) { update(reachable); }
};

}  // namespace trelva::server
