#pragma once

#include <QAbstractHttpServer>

namespace trelva::core {
class Timers;
}

namespace trelva::backoffice {

class BackOffice;
struct HttpReply;

// Qt's HTTP server in front of the back office. Answers are written on the socket here, so
// that an answer can be held back (on the given timers) or the connection dropped.
class BackOfficeServer final : public QAbstractHttpServer {
    Q_OBJECT

public:
    BackOfficeServer(BackOffice& backOffice, core::Timers& timers, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    BackOffice& m_backOffice;
    core::Timers& m_timers;
};

// The whole HTTP/1.1 answer: status line, headers with Content-Length, body.
QByteArray serializeReply(const HttpReply& reply);

}  // namespace trelva::backoffice
