#include "PrinterLink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QTcpSocket>
#include <algorithm>
#include <climits>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "core/Background.h"
#include "core/Logger.h"
#include "core/NextSignal.h"

#ifdef Q_OS_WIN
#include "devices/WindowsSpooler.h"
#endif

namespace trelva::devices {

QString printErrorCode(PrintError error) {
    switch (error) {
        case PrintError::Unreachable:
            return QStringLiteral("printer_unreachable");
        case PrintError::Refused:
            return QStringLiteral("printer_refused");
        case PrintError::TimedOut:
            return QStringLiteral("printer_timeout");
        case PrintError::NoPaper:
            return QStringLiteral("printer_no_paper");
        case PrintError::WriteFailed:
            return QStringLiteral("printer_write_failed");
    }
    return QStringLiteral("printer_write_failed");
}

std::optional<QString> jobOutcome(const std::optional<PrintError>& error, core::Logger& logger,
                                  const QString& what) {
    if (!error) {
        return std::nullopt;
    }
    const QString code = printErrorCode(*error);
    // Not under "code": the log redacts that key, which also names operator and pairing codes.
    logger.warn(what, QJsonObject{{QStringLiteral("reason"), code}});
    return code;
}

namespace {

// Real-time status request for the paper roll sensor; the answer's bits 5 and 6 say the paper
// has run out.
const QByteArray kPaperStatusRequest("\x10\x04\x04", 3);
constexpr int kPaperEndBits = 0x60;

// One job over one connection: connect, ask the paper status, send, close. Emits finished
// exactly once.
class TcpPrintJob final : public QObject {
    Q_OBJECT

public:
    TcpPrintJob(QByteArray bytes, PaperCheck paper, core::Timers& timers, PrinterTimeouts timeouts)
        : m_bytes(std::move(bytes)), m_paper(paper), m_timers(timers), m_timeouts(timeouts) {
        connect(&m_socket, &QTcpSocket::connected, this, &TcpPrintJob::askPaperStatus);
        connect(&m_socket, &QTcpSocket::readyRead, this, &TcpPrintJob::readStatus);
        connect(&m_socket, &QTcpSocket::bytesWritten, this, &TcpPrintJob::countWritten);
        connect(&m_socket, &QTcpSocket::disconnected, this, &TcpPrintJob::closed);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpPrintJob::failed);
    }
    ~TcpPrintJob() override { cancelTimers(); }

    void start(const QString& host, quint16 port) {
        m_deadline = m_timers.start(m_timeouts.totalMs, [this] {
            m_deadline = 0;
            finish(PrintError::TimedOut);
        });
        m_socket.connectToHost(host, port);
    }

    std::optional<PrintError> result() const { return m_result; }

Q_SIGNALS:
    void finished();

private:
    enum class Step { Connecting, AskingStatus, Sending, Closing, Done };

    void askPaperStatus() {
        m_step = Step::AskingStatus;
        if (m_paper == PaperCheck::Skipped) {
            sendJob();
            return;
        }
        m_socket.write(kPaperStatusRequest);
        m_statusWait = m_timers.start(m_timeouts.statusMs, [this] {
            m_statusWait = 0;
            sendJob();
        });
    }
    void readStatus() {
        const QByteArray answer = m_socket.readAll();
        if (m_step != Step::AskingStatus || answer.isEmpty()) {
            return;  // anything the printer says later is of no interest
        }
        if ((static_cast<unsigned char>(answer[0]) & kPaperEndBits) != 0) {
            finish(PrintError::NoPaper);
            return;
        }
        sendJob();
    }
    void sendJob() {
        if (m_step != Step::AskingStatus) {
            return;
        }
        m_timers.disarm(m_statusWait);
        m_step = Step::Sending;
        m_socket.write(m_bytes);
    }
    void countWritten(qint64 count) {
        m_written += count;
        const qsizetype asked = m_paper == PaperCheck::Required ? kPaperStatusRequest.size() : 0;
        if (m_step == Step::Sending && m_written >= m_bytes.size() + asked) {
            m_step = Step::Closing;
            m_socket.disconnectFromHost();
        }
    }
    void closed() {
        if (m_step == Step::Closing) {
            finish(std::nullopt);
        } else {
            finish(m_step == Step::Sending ? PrintError::WriteFailed : PrintError::Unreachable);
        }
    }
    void failed(QAbstractSocket::SocketError error) {
        switch (error) {
            case QAbstractSocket::ConnectionRefusedError:
                finish(PrintError::Refused);
                return;
            case QAbstractSocket::RemoteHostClosedError:
                // A printer may close as soon as it has the job; closed() decides.
                return;
            case QAbstractSocket::SocketTimeoutError:
                finish(PrintError::TimedOut);
                return;
            default:
                finish(m_step == Step::Sending || m_step == Step::Closing
                           ? PrintError::WriteFailed
                           : PrintError::Unreachable);
        }
    }

    void finish(std::optional<PrintError> result) {
        if (m_step == Step::Done) {
            return;
        }
        m_step = Step::Done;
        m_result = result;
        cancelTimers();
        if (result) {
            m_socket.abort();
        }
        Q_EMIT finished();
    }
    void cancelTimers() {
        m_timers.disarm(m_deadline);
        m_timers.disarm(m_statusWait);
    }

    QByteArray m_bytes;
    PaperCheck m_paper;
    core::Timers& m_timers;
    PrinterTimeouts m_timeouts;
    QTcpSocket m_socket;
    Step m_step = Step::Connecting;
    std::optional<PrintError> m_result;
    core::Timers::TimerId m_deadline = 0;
    core::Timers::TimerId m_statusWait = 0;
    qint64 m_written = 0;
};

}  // namespace

TcpPrinterLink::TcpPrinterLink(QString host, quint16 port, core::Timers& timers,
                               PrinterTimeouts timeouts)
    : m_host(std::move(host)), m_port(port), m_timers(timers), m_timeouts(timeouts) {}

QCoro::Task<std::optional<PrintError>> TcpPrinterLink::send(QByteArray bytes, PaperCheck paper) {
    // The job stays alive until it has emitted and this coroutine has resumed.
    auto job = std::make_unique<TcpPrintJob>(std::move(bytes), paper, m_timers, m_timeouts);
    TcpPrintJob* const raw = job.get();
    co_await core::nextSignal(raw, &TcpPrintJob::finished,
                              [raw, this] { raw->start(m_host, m_port); });
    co_return job->result();
}

SerialPrinterLink::SerialPrinterLink(std::unique_ptr<PrinterLink> link) : m_link(std::move(link)) {}

// A plain function: the closure is handed to the queue outside any co_await.
QCoro::Task<std::optional<PrintError>> SerialPrinterLink::send(QByteArray bytes, PaperCheck paper) {
    return m_queue.run([link = m_link.get(), bytes = std::move(bytes), paper] {
        return link->send(bytes, paper);
    });
}

BlockingPrinterLink::BlockingPrinterLink(Write write) : m_write(std::move(write)) {}

// A plain function: the closure is handed to runInBackground outside any co_await.
QCoro::Task<std::optional<PrintError>> BlockingPrinterLink::send(QByteArray bytes, PaperCheck) {
    return core::runInBackground(
        [write = m_write, bytes = std::move(bytes)] { return write(bytes); });
}

namespace {

#ifdef Q_OS_UNIX

// Closes a descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Non-blocking, so that a printer that stops taking bytes cannot hold the worker thread: each
// write takes what the device accepts now, and poll waits for room only until the deadline.
std::optional<PrintError> writeDeviceFile(const QString& path, const QByteArray& bytes,
                                          qint64 timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // No O_CREAT: a printer that is not plugged in must not become a regular file. A FIFO
    // nobody reads fails here too (ENXIO).
    const Descriptor device(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (device.get() < 0) {
        return PrintError::Unreachable;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(device.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return PrintError::WriteFailed;
        }
        if (deadline.hasExpired()) {
            return PrintError::TimedOut;
        }
        pollfd room{.fd = device.get(), .events = POLLOUT, .revents = 0};
        const int waitMs = int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        if (::poll(&room, 1, waitMs) < 0 && errno != EINTR) {
            return PrintError::WriteFailed;
        }
        // Room, an error the next write reports, or the deadline the next turn sees.
    }
    return std::nullopt;
}

#elif defined(Q_OS_WIN)

// Overlapped, so that the time-out holds here too: a jammed printer's pending write is
// cancelled once it has passed.
std::optional<PrintError> writeDeviceFile(const QString& path, const QByteArray& bytes,
                                          qint64 timeoutMs) {
    const auto failure = writeDeviceWithin(
        path.toStdWString(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
        static_cast<unsigned long>(std::clamp<qint64>(timeoutMs, 0, 0x7FFF'FFFF)));
    if (!failure) {
        return std::nullopt;
    }
    switch (failure->kind) {
        case DeviceWriteFailure::Kind::Open:
            return PrintError::Unreachable;
        case DeviceWriteFailure::Kind::TimedOut:
            return PrintError::TimedOut;
        case DeviceWriteFailure::Kind::Write:
            break;
    }
    return PrintError::WriteFailed;
}

#else

std::optional<PrintError> writeDeviceFile(const QString& path, const QByteArray& bytes,
                                          qint64 /*timeoutMs*/) {
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        return PrintError::Unreachable;
    }
    if (device.write(bytes) != bytes.size()) {
        return PrintError::WriteFailed;
    }
    return std::nullopt;
}

#endif

}  // namespace

DevicePrinterLink::DevicePrinterLink(QString path, PrinterTimeouts timeouts)
    : BlockingPrinterLink(
          [path = std::move(path), timeoutMs = timeouts.totalMs](const QByteArray& bytes) {
              return writeDeviceFile(path, bytes, timeoutMs);
          }) {}

}  // namespace trelva::devices

#include "PrinterLink.moc"
