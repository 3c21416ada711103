/*
 * Connects Qt's HTTP server to BackOffice. A Qt request is copied into a plain HttpRequest,
 * BackOffice::handle answers it at once, and the reply is written to the socket directly, after a
 * delay, or replaced by an abort. Since a reply may wait longer than its connection lives, the
 * socket is held through a QPointer and tested again just before use.
 */
#include "BackOfficeServer.h"

#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "BackOffice.h"
#include "core/Timers.h"

namespace trelva::backoffice {

namespace {

// Upper case matters because BackOffice compares with literals such as "GET" and "POST", while
// Qt's enumerators are spelled Get and Post.
QByteArray methodName(QHttpServerRequest::Method method) {
    const char* key =
        QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 423:
            return "Locked";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // An injected fault may carry a status outside this list; the number is still sent, with
        // this placeholder phrase.
        default:
            return "Status";
    }
}

HttpRequest toRequest(const QHttpServerRequest& request) {
    HttpRequest plain;
    plain.method = methodName(request.method());
    plain.path = request.url().path();
    plain.query = request.query();
    for (const auto& [name, value] : request.headers()) {
        plain.headers.append({name, value});
    }
    plain.body = request.body();
    plain.remote = request.remoteAddress();
    return plain;
}

void deliver(QPointer<QTcpSocket> socket, const HttpReply& reply) {
    // The pointer becomes null when the socket is destroyed, for instance if the client went away
    // during a delay.
    if (!socket) {
        return;
    }
    if (reply.dropConnection) {
        // abort() closes at once and discards unsent data, so the client sees a broken connection
        // without an answer.
        socket->abort();
        return;
    }
    socket->write(serializeReply(reply));
}

}  // namespace

QByteArray serializeReply(const HttpReply& reply) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    // The length counts bytes, not characters, and lets the client find the end of the body while
    // the connection stays open. Callers must not put these two headers in reply.headers, or they
    // would be sent twice.
    out += "Cache-Control: no-store\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
           "\r\n\r\n";
    out += reply.body;
    return out;
}

BackOfficeServer::BackOfficeServer(BackOffice& backOffice, core::Timers& timers, QObject* parent)
    : QAbstractHttpServer(parent), m_backOffice(backOffice), m_timers(timers) {}

bool BackOfficeServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    HttpReply reply = m_backOffice.handle(toRequest(request));
    QPointer<QTcpSocket> target(socket);
    if (reply.delayMs > 0) {
        // Copied first, so that reply is not read in the same call that moves it into the closure.
        const qint64 delayMs = reply.delayMs;
        m_timers.start(delayMs, [target, reply = std::move(reply)] { deliver(target, reply); });
    } else if (reply.dropConnection) {
        // The socket is still being read here: close it from the event loop.
        QTimer::singleShot(0, socket,
                           [target, reply = std::move(reply)] { deliver(target, reply); });
    } else {
        deliver(target, reply);
    }
    // True tells Qt that the request is taken, also when its answer is still waiting on a timer.
    return true;
}

void BackOfficeServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    handleRequest(request, socket);
}

}  // namespace trelva::backoffice
