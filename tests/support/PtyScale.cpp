#include "PtyScale.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace trelva::testing {

PtyScale::PtyScale(QList<QByteArray> script) : m_script(std::move(script)) {
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        return;
    }
    m_port = QString::fromLocal8Bit(name);
    // The slave end stays open here, so that the master never reads a hang-up between two
    // weighings; raw, so that no byte is translated on the way.
    termios raw{};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
}

PtyScale::~PtyScale() {
    m_notifier.reset();
    if (m_master >= 0) {
        ::close(m_master);
        ::close(m_slave);
    }
}

QByteArray PtyScale::frame(const QByteArray& body) {
    return '\x02' + body + '\x03';
}

void PtyScale::read() {
    char bytes[64];
    const ssize_t count = ::read(m_master, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] != '\x05') {
            continue;
        }
        ++m_enquiries;
        if (m_script.isEmpty()) {
            continue;
        }
        const QByteArray answer = m_script.size() > 1 ? m_script.takeFirst() : m_script.first();
        // A few bytes into an empty pseudo-terminal go whole; a failed write is a silent scale.
        if (::write(m_master, answer.constData(), static_cast<size_t>(answer.size())) < 0) {
            return;
        }
    }
}

}  // namespace trelva::testing
