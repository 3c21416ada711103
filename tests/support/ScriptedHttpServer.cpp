/*
 * Reads HTTP requests from local sockets and plays back scripted reactions to them. Incoming bytes
 * gather in a buffer per socket, takeRequest() cuts complete requests off its front, and each one
 * is recorded before respond() picks its reaction. Everything runs on the event loop of the
 * server's thread, so a test has to keep that loop turning, for instance through
 * waitForRequests().
 */
#include "support/ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace trelva::testing {

namespace {

// Parses one complete request off the front of buffer, or nothing while it is incomplete.
std::optional<RecordedRequest> takeRequest(QByteArray& buffer) {
    // For "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" headEnd is 24 and bodyStart 28. On either early
    // return the buffer stays untouched, and parsing starts over when more bytes arrive.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // Splitting at \n leaves a \r on each line, which trimmed() removes. value() yields an empty
    // string for a missing part, so a malformed request line gives empty fields instead of an
    // index out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request{requestLine.value(0), requestLine.value(1), {}, {}};
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            continue;
        }
        request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without this header the body counts as empty, and whatever follows the head is taken as the
    // start of the next request.
    if (request.hasHeader("content-length")) {
        length = request.header("content-length").toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() < bodyStart + length) {
        return std::nullopt;
    }
    request.body = buffer.mid(bodyStart, length);
    // Removes just this request; bytes of a following one stay for the next round of the caller's
    // loop.
    buffer.remove(0, bodyStart + length);
    return request;
}

QByteArray head(int status, const RawHeaders& headers, qsizetype contentLength) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    bool typed = false;
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    // A default for scripts that name no type; an empty body gets none.
    if (!typed && contentLength > 0) {
        out += "Content-Type: application/json\r\n";
    }
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return out;
}

}  // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::ranges::any_of(headers, [name](const auto& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

ScriptedResponse ScriptedResponse::json(int status, QByteArray body, RawHeaders headers) {
    return ScriptedResponse{.kind = Kind::Answer,
                            .status = status,
                            .headers = std::move(headers),
                            .body = std::move(body)};
}

ScriptedHttpServer::ScriptedHttpServer() : m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the loop takes them all.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Drops any half-received request along with its socket.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

quint16 ScriptedHttpServer::port() const {
    return m_server->serverPort();
}

QString ScriptedHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

bool ScriptedHttpServer::waitForRequests(qsizetype count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Counts all requests since the server started, not just new ones: after two earlier requests,
    // waiting for the next one takes a count of 3. The short wait per pass lets the deadline be
    // checked even when no event comes.
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return m_requests.size() >= count;
}

void ScriptedHttpServer::onReadable(QTcpSocket* socket) {
    QElapsedTimer busy;
    busy.start();
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    while (auto request = takeRequest(buffer)) {
        m_requests.append(*request);
        respond(socket, *request);
    }
    // Includes the time spent in the responder, but not a delayed answer, which is written later
    // from a timer.
    m_busyNs += busy.nsecsElapsed();
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const RecordedRequest& request) {
    ScriptedResponse response;
    // Queued responses come first, one per request; the responder is asked only once the queue is
    // empty.
    if (!m_script.empty()) {
        response = std::move(m_script.front());
        m_script.pop_front();
    } else if (m_responder) {
        response = m_responder(request);
    } else {
        response = ScriptedResponse::json(500, R"({"error":"nothing scripted"})");
    }
    switch (response.kind) {
        case ScriptedResponse::Kind::Hold:
            return;
        case ScriptedResponse::Kind::Drop:
            socket->disconnectFromHost();
            return;
        case ScriptedResponse::Kind::StallBody:
            // Announces 64 bytes more than the body has and sends half of it: a 10-byte body is
            // announced as 74 and 5 bytes go out, so the client keeps waiting on an open
            // connection.
            socket->write(head(response.status, response.headers, response.body.size() + 64));
            socket->write(response.body.left(response.body.size() / 2));
            return;
        case ScriptedResponse::Kind::Answer:
            break;
    }
    const QByteArray bytes =
        head(response.status, response.headers, response.body.size()) + response.body;
    if (response.delayMs <= 0) {
        socket->write(bytes);
        return;
    }
    // The socket is the timer's context, so the answer is dropped if the socket is deleted before
    // the delay is over.
    QTimer::singleShot(response.delayMs, socket, [guard = QPointer<QTcpSocket>(socket), bytes] {
        if (guard) {
            guard->write(bytes);
        }
    });
}

}  // namespace trelva::testing
