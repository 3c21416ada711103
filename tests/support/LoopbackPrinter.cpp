/*
 * Collects what each connection sends and turns it into one job when that connection closes. Bytes
 * go both into the running total and into a buffer of the connection's own, so jobs on parallel
 * connections do not mix. The status answer is chosen when the request arrives, so a changed paper
 * setting also affects connections already open.
 */
#include "LoopbackPrinter.h"

#include <QHostAddress>

namespace trelva::testing {

namespace {
const QByteArray kPaperStatusRequest("\x10\x04\x04", 3);
}

LoopbackPrinter::LoopbackPrinter(Paper paper, QObject* parent, quint16 port)
    : QObject(parent), m_paper(paper) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackPrinter::accept);
    m_server.listen(QHostAddress::LocalHost, port);
}

QString LoopbackPrinter::uri() const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port());
}

void LoopbackPrinter::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        // Shared by the two handlers below, which both outlive this call.
        auto job = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, job] {
            const QByteArray bytes = socket->readAll();
            m_received += bytes;
            *job += bytes;
            // The request arrives first, alone or at the front of the job.
            if (job->size() == bytes.size() && bytes.startsWith(kPaperStatusRequest)) {
                if (m_paper == Paper::Present) {
                    socket->write(QByteArray(1, char(0x12)));
                } else if (m_paper == Paper::Out) {
                    socket->write(QByteArray(1, char(0x72)));
                }
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
            // Recorded before the signal, so a slot already finds the job in jobs().
            m_jobs.append(*job);
            socket->deleteLater();
            Q_EMIT jobReceived(*job);
        });
    }
}

}  // namespace trelva::testing
