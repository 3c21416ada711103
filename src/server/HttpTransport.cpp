#include "server/HttpTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <coroutine>
#include <cstring>
#include <memory>
#include <utility>

#include "core/EventLoop.h"
#include "server/ServerAddress.h"

namespace trelva::server {

namespace {

// Holds a plain pointer so that it stays trivially destructible (see docs/architecture.md).
// Also resumes when the reply is deleted unfinished (its network access manager went first).
struct ReplyFinished {
    QNetworkReply* reply;
    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) {
        // Resumed on the next turn of the loop, outside the reply's own signal emission.
        const auto resumeOnce = [pending = std::make_shared<std::coroutine_handle<>>(handle)] {
            if (const auto waiting = std::exchange(*pending, {})) {
                core::resumeLater(waiting);
            }
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, resumeOnce,
                         Qt::SingleShotConnection);
        QObject::connect(reply, &QObject::destroyed, resumeOnce);
    }
    void await_resume() const noexcept {}
};

// A request body that is read once. The network stack re-sends a request by itself when its
// connection closes before the answer (a kept-alive connection the server dropped); it does
// so only when it can rewind the body. A POST is not safe to repeat behind the caller's back:
// without the rewind the exchange fails, and the caller's own failure path (back-off, health
// check) decides what happens next.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) {
        QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override {
        return (!m_read || pos == QIODevice::pos()) && QIODevice::seek(pos);
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 offset = QIODevice::pos();
        const qint64 count = std::min(maxSize, m_data.size() - offset);
        if (count <= 0) {
            return count == 0 ? 0 : -1;
        }
        std::memcpy(data, m_data.constData() + offset, static_cast<std::size_t>(count));
        m_read = true;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    bool m_read = false;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

QNetworkRequest makeRequest(const HttpCall& call) {
    QNetworkRequest request(call.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const auto& [name, value] : call.headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

// Qt reports HTTP error statuses as reply errors too; only the network layer's own codes
// (below 100) mean that the exchange itself failed.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return code > 0 && code < 100;
}

}  // namespace

std::optional<QByteArray> HttpAnswer::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

HttpTransport::HttpTransport(QNetworkAccessManager& network, core::Timers& timers,
                             ConnectPolicy policy)
    : m_network(network), m_timers(timers), m_policy(policy) {}

QCoro::Task<std::expected<HttpAnswer, TransportFailure>> HttpTransport::exchange(HttpCall call) {
    if (!m_policy.allows(call.url)) {
        co_return std::unexpected(TransportFailure{QStringLiteral("connect_policy")});
    }
    const QNetworkRequest request = makeRequest(call);
    const QByteArray verb = call.method == HttpMethod::Post ? "POST" : "GET";
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    if (call.body) {
        auto body = std::make_unique<OneShotBody>(*call.body);
        QNetworkRequest withLength = request;
        withLength.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply.reset(m_network.sendCustomRequest(withLength, verb, body.get()));
        body.release()->setParent(reply.get());
    } else {
        reply.reset(m_network.sendCustomRequest(request, verb));
    }

    // A redirect is followed only within the same origin (the bearer token goes along with
    // it) and where a first request could have gone.
    const ConnectPolicy policy = m_policy;
    const QUrl from = call.url;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::redirected, raw, [policy, from, raw](const QUrl& to) {
        const QUrl target = from.resolved(to);
        const bool sameOrigin = target.scheme() == from.scheme() && target.host() == from.host() &&
                                target.port() == from.port();
        if (sameOrigin && policy.allows(target)) {
            Q_EMIT raw->redirectAllowed();
        } else {
            raw->abort();
        }
    });

    // Shared with the timer, which outlives this frame when the transport has gone meanwhile.
    const auto timedOut = std::make_shared<bool>(false);
    const QPointer<QNetworkReply> guard(raw);
    const auto timer = m_timers.start(call.timeoutMs, [guard, timedOut] {
        if (guard && !guard->isFinished()) {
            *timedOut = true;
            guard->abort();
        }
    });
    const auto alive = m_lifetime.token();
    co_await ReplyFinished{raw};
    if (!guard) {
        static_cast<void>(reply.release());  // already deleted
    }
    alive.throwIfEnded();
    m_timers.cancel(timer);
    if (!guard) {
        co_return std::unexpected(TransportFailure{QStringLiteral("closed")});
    }

    if (*timedOut) {
        co_return std::unexpected(TransportFailure{QStringLiteral("timeout")});
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportError(raw->error())) {
        co_return std::unexpected(TransportFailure{raw->errorString()});
    }
    co_return HttpAnswer{status.toInt(), raw->rawHeaderPairs(), raw->readAll()};
}

QString joinUrl(const QString& base, const QString& path, const QString& query) {
    QString url = stripTrailingSlashes(base) + path;
    if (!query.isEmpty()) {
        url += u'?' + query;
    }
    return url;
}

}  // namespace trelva::server
