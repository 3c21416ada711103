#pragma once

#include <qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <expected>
#include <optional>
#include <utility>

#include "core/Lifetime.h"
#include "core/Timers.h"
#include "server/ConnectPolicy.h"

class QNetworkAccessManager;

namespace trelva::server {

enum class HttpMethod { Get, Post };

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpCall {
    HttpMethod method = HttpMethod::Get;
    QUrl url{};
    HttpHeaders headers{};
    std::optional<QByteArray> body{};
    // Covers the whole exchange: connecting, sending, the answer's headers and its body.
    qint64 timeoutMs = 10'000;
};

struct HttpAnswer {
    int status = 0;
    HttpHeaders headers{};
    QByteArray body{};

    // The first header of that name, compared without regard to letter case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Why no answer arrived: the connect policy refused the address, the time-out fired, or the
// transport failed (the text is Qt's description).
struct TransportFailure {
    QString reason;
};

// One HTTP exchange at a time per call, over the application's long-lived network access
// manager: never cached, no cookies or stored credentials, one timer for the whole exchange.
class HttpTransport {
public:
    HttpTransport(QNetworkAccessManager& network, core::Timers& timers, ConnectPolicy policy = {});

    QCoro::Task<std::expected<HttpAnswer, TransportFailure>> exchange(HttpCall call);

    const ConnectPolicy& policy() const { return m_policy; }

private:
    QNetworkAccessManager& m_network;
    core::Timers& m_timers;
    ConnectPolicy m_policy;
    core::LifetimeGuard m_lifetime;
};

// The base address without its trailing slashes, followed by path (and "?query" when given).
QString joinUrl(const QString& base, const QString& path, const QString& query = {});

}  // namespace trelva::server
