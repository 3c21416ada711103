#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace trelva::testing {

// A checkout scale at the other end of a pseudo-terminal pair (openpty), on the thread's event
// loop: each ENQ the till sends gets the next answer of its script, the last one again and
// again; no script is a scale that never answers. port() is the end the till opens.
class PtyScale {
public:
    explicit PtyScale(QList<QByteArray> script);
    ~PtyScale();
    PtyScale(const PtyScale&) = delete;
    PtyScale& operator=(const PtyScale&) = delete;

    // STX, the body, ETX.
    static QByteArray frame(const QByteArray& body);

    // Empty when no pseudo-terminal could be had.
    const QString& port() const { return m_port; }
    int enquiries() const { return m_enquiries; }

private:
    void read();

    QList<QByteArray> m_script;
    int m_master = -1;
    int m_slave = -1;
    QString m_port;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_enquiries = 0;
};

}  // namespace trelva::testing
