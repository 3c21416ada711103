#pragma once

#include <QUrl>
#include <QtGlobal>

namespace trelva::server {

// Where the terminal may open connections at all: https anywhere, plain HTTP only to one port
// of this machine (the development back office). Checked before any connection is opened, for
// API calls, health probes and redirects alike.
struct ConnectPolicy {
    static constexpr quint16 kDevelopmentPort = 3333;

    quint16 plainHttpPort = kDevelopmentPort;

    bool allows(const QUrl& url) const;
};

}  // namespace trelva::server
