#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace trelva::testing {

// A network receipt printer on 127.0.0.1 for the tests: keeps every byte it is sent and
// answers the paper status request as told.
class LoopbackPrinter final : public QObject {
    Q_OBJECT

public:
    enum class Paper {
        Present,  // answers the status request with paper present
        Out,      // answers with the paper roll at its end
        Silent,   // never answers, like printers without the real-time commands
    };

    // Listens on 127.0.0.1, on the given port or on any free one.
    explicit LoopbackPrinter(Paper paper = Paper::Present, QObject* parent = nullptr,
                             quint16 port = 0);

    bool isListening() const { return m_server.isListening(); }
    QString listenError() const { return m_server.errorString(); }

    quint16 port() const { return m_server.serverPort(); }
    QString uri() const;
    void setPaper(Paper paper) { m_paper = paper; }
    // Stops listening: the next connection is refused.
    void switchOff() { m_server.close(); }

    // Every byte received over every connection so far.
    QByteArray received() const { return m_received; }
    // The jobs whose connection was closed, each as received.
    QList<QByteArray> jobs() const { return m_jobs; }
    int connections() const { return m_connections; }

Q_SIGNALS:
    // A connection closed; the job is every byte it carried, the status request included.
    void jobReceived(const QByteArray& job);

private:
    void accept();

    Paper m_paper;
    QByteArray m_received;
    QList<QByteArray> m_jobs;
    int m_connections = 0;
    // Last, so that it goes first: its connections still record their end into the members.
    QTcpServer m_server;
};

}  // namespace trelva::testing
