#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace trelva::testing {

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the stub received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query, as sent
    RawHeaders headers;
    QByteArray body;

    QByteArray path() const {
        const qsizetype query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }
    // The first header of that name (any letter case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// What the stub does with one request.
struct ScriptedResponse {
    enum class Kind {
        Answer,     // status, headers and body, after delayMs of real time
        Hold,       // never answers
        StallBody,  // sends the headers and half the body, then nothing more
        Drop,       // closes the connection without a word
    };
    Kind kind = Kind::Answer;
    int status = 200;
    RawHeaders headers{};
    QByteArray body{};
    int delayMs = 0;

    static ScriptedResponse json(int status, QByteArray body, RawHeaders headers = {});
    static ScriptedResponse of(Kind kind) { return ScriptedResponse{.kind = kind}; }
};

// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests and benchmarks: answers
// queued responses in order, then asks the responder (500 when there is none), and records
// every request. Keeps connections alive as clients expect.
class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    ScriptedHttpServer();
    ~ScriptedHttpServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port>
    QString baseUrl() const;

    void enqueue(ScriptedResponse response) { m_script.push_back(std::move(response)); }
    void setResponder(std::function<ScriptedResponse(const RecordedRequest&)> responder) {
        m_responder = std::move(responder);
    }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_connections; }
    // Runs the event loop until that many requests arrived (false after timeoutMs).
    bool waitForRequests(qsizetype count, int timeoutMs = 5'000);
    // Wall time spent in the stub's own handlers, so that a benchmark can leave it out.
    qint64 busyNs() const { return m_busyNs; }

private:
    void onReadable(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer* m_server;
    std::deque<ScriptedResponse> m_script;
    std::function<ScriptedResponse(const RecordedRequest&)> m_responder;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    int m_connections = 0;
    qint64 m_busyNs = 0;
};

}  // namespace trelva::testing
