/*
 * Weighs on a serial scale by sending ENQ and collecting bytes until a framed answer holds a
 * weight above zero. SerialCheckoutScale::weigh creates one ScaleWeighingJob per weighing and
 * awaits its finished signal; the job owns the port and three timers, and takeScaleAnswer cuts
 * answers out of its buffer. A weight, the deadline, a port failure and a cancel all end in
 * finish(), which lets only the first of them count. The scale object keeps just the last answer
 * and its time, so that they outlive the job.
 */
#include "devices/SerialCheckoutScale.h"

#include <QJsonObject>
#include <QSerialPort>
#include <algorithm>
#include <memory>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/NextSignal.h"

namespace trelva::devices {

namespace {

constexpr char kEnq = 0x05;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// Longer than any answer: what holds no STX past this is noise, dropped as it comes.
constexpr qsizetype kMaxPending = 64;

using Outcome = sales::ScaleWeighing::Outcome;

// Works on the body between STX and ETX: "01234" gives 1234 grams. "-0120" has five characters but
// is no weight, since the sign fails the digit test that toLongLong alone would let through.
std::optional<qint64> weightOf(const QByteArray& body) {
    if ((body.size() != 5 && body.size() != 6) ||
        !std::ranges::all_of(body, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return body.toLongLong();
}

// One weighing over one opening of the port. Emits finished exactly once.
class ScaleWeighingJob final : public QObject {
    Q_OBJECT

public:
    ScaleWeighingJob(const ScaleConfig& config, core::Timers& timers, core::Logger& logger,
                     ScaleTimeouts timeouts)
        : m_timers(timers), m_logger(logger), m_timeouts(timeouts) {
        m_port.setPortName(config.port);
        m_port.setBaudRate(config.speed);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        connect(&m_port, &QSerialPort::readyRead, this, &ScaleWeighingJob::read);
        connect(&m_port, &QSerialPort::errorOccurred, this, &ScaleWeighingJob::failed);
    }
    // The timer callbacks capture this, so none may still be armed when the job goes away.
    ~ScaleWeighingJob() override { cancelTimers(); }

    void start() {
        // Armed before the port is opened, so the total covers the opening and every repeat. With
        // the default times, a silent scale is asked at about 0, 500, 1000, 1500, 2000 and 2500 ms
        // before this ends the weighing at 3000.
        m_deadline = m_timers.start(m_timeouts.totalMs, [this] {
            m_deadline = 0;
            if (!m_answered) {
                m_logger.warn(QStringLiteral("balança não respondeu"),
                              QJsonObject{{QStringLiteral("port"), m_port.portName()}});
            }
            // Unstable means that whole answers came but none held a weight above zero; Silent
            // means that no whole answer came.
            finish({.outcome = m_answered ? Outcome::Unstable : Outcome::Silent});
        });
        if (!m_port.open(QIODevice::ReadWrite)) {
            m_logger.warn(QStringLiteral("porta da balança não abre"),
                          QJsonObject{{QStringLiteral("port"), m_port.portName()},
                                      {QStringLiteral("reason"), m_port.errorString()}});
            finish({.outcome = Outcome::Silent});
            return;
        }
        ask();
    }

    // The one way a weighing ends. m_done is set before the port is closed, so an error or late
    // bytes raised by the closing are ignored. The signal is emitted last, when the result is
    // stored and the timers are off, because the waiting coroutine may go on from it.
    void finish(sales::ScaleWeighing result) {
        if (m_done) {
            return;
        }
        m_done = true;
        m_result = result;
        cancelTimers();
        m_port.close();
        Q_EMIT finished();
    }

    sales::ScaleWeighing result() const { return m_result; }

Q_SIGNALS:
    void answered(const devices::ScaleAnswer& answer);
    void finished();

private:
    void ask() {
        // When the pause timer led here it has fired; 0 lets read() arm a new one after the next
        // answer.
        m_pause = 0;
        // Half an answer to the previous ENQ must not be joined to the answer to this one.
        m_received.clear();
        m_port.write(QByteArray(1, kEnq));
        // A lost ENQ or answer is asked again; the deadline ends it all.
        m_answerWait = m_timers.start(m_timeouts.answerMs, [this] {
            m_answerWait = 0;
            ask();
        });
    }

    void read() {
        m_received += m_port.readAll();
        if (m_done) {
            return;
        }
        // One readyRead may bring several answers or only part of one; the loop takes the whole
        // ones and leaves the rest in m_received for the next call.
        while (const auto answer = takeScaleAnswer(m_received)) {
            m_answered = true;
            Q_EMIT answered(*answer);
            // A weight of zero, such as "00000", is treated like an unreadable body: the scale is
            // asked again until something lies on it or the deadline passes.
            if (answer->grams.value_or(0) > 0) {
                finish({.outcome = Outcome::Weighed, .grams = *answer->grams});
                return;
            }
            // Not a weight yet: asked again after a pause, once however many answers came.
            m_timers.disarm(m_answerWait);
            if (m_pause == 0) {
                m_pause = m_timers.start(m_timeouts.pauseMs, [this] { ask(); });
            }
        }
    }

    void failed(QSerialPort::SerialPortError error) {
        // Errors while the port is not open are left to start(), which sees open() fail and
        // reports that itself.
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || m_done ||
            !m_port.isOpen()) {
            return;
        }
        // The adapter pulled out while the port was open, for example.
        m_logger.warn(QStringLiteral("falha na porta da balança"),
                      QJsonObject{{QStringLiteral("port"), m_port.portName()},
                                  {QStringLiteral("reason"), m_port.errorString()}});
        finish({.outcome = m_answered ? Outcome::Unstable : Outcome::Silent});
    }

    void cancelTimers() {
        m_timers.disarm(m_deadline);
        m_timers.disarm(m_answerWait);
        m_timers.disarm(m_pause);
    }

    core::Timers& m_timers;
    core::Logger& m_logger;
    ScaleTimeouts m_timeouts;
    QSerialPort m_port;
    QByteArray m_received;
    bool m_answered = false;
    bool m_done = false;
    sales::ScaleWeighing m_result;
    // For these three ids, 0 means that no timer is armed.
    core::Timers::TimerId m_deadline = 0;
    core::Timers::TimerId m_answerWait = 0;
    core::Timers::TimerId m_pause = 0;
};

}  // namespace

std::optional<ScaleAnswer> takeScaleAnswer(QByteArray& received) {
    const qsizetype start = received.indexOf(kStx);
    if (start < 0) {
        if (received.size() > kMaxPending) {
            received.clear();
        }
        return std::nullopt;
    }
    // From here the buffer begins with an STX, so the lastIndexOf below finds at least that one.
    received.remove(0, start);
    const qsizetype end = received.indexOf(kEtx);
    if (end < 0) {
        // An STX whose ETX never comes is dropped once it could no longer be an answer.
        if (received.size() > kMaxPending) {
            // Dropping only the STX keeps a later one in the buffer, and the repeated call looks
            // for an answer starting there.
            received.remove(0, 1);
            return takeScaleAnswer(received);
        }
        return std::nullopt;
    }
    // A later STX before the ETX starts the answer over.
    const qsizetype last = received.lastIndexOf(kStx, end);
    ScaleAnswer answer;
    answer.body = received.mid(last + 1, end - last - 1);
    answer.grams = weightOf(answer.body);
    received.remove(0, end + 1);
    return answer;
}

QString describeScaleAnswer(const ScaleAnswer& answer) {
    QString text = QStringLiteral("<STX>");
    for (const char c : answer.body) {
        // char may be signed; without the cast a byte such as 0xff would be negative and not come
        // out as \xff. Bytes outside printable ASCII are shown as two hex digits, so 0x07 becomes
        // \x07.
        const auto byte = static_cast<unsigned char>(c);
        text += byte >= 0x20 && byte < 0x7f
                    ? QString(QLatin1Char(c))
                    : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return text + QStringLiteral("<ETX>");
}

SerialCheckoutScale::SerialCheckoutScale(ScaleConfig config, core::Timers& timers,
                                         const core::Clock& clock, core::Logger& logger,
                                         ScaleTimeouts timeouts)
    : m_config(std::move(config)),
      m_timers(timers),
      m_clock(clock),
      m_logger(logger),
      m_timeouts(timeouts) {}

// Ends a weighing under way as Cancelled, so that its caller is not left waiting for a scale that
// is gone.
SerialCheckoutScale::~SerialCheckoutScale() {
    cancel();
}

// m_weighing is a QPointer and becomes null when the job is destroyed, so a cancel after the
// weighing has ended does nothing.
void SerialCheckoutScale::cancel() {
    if (auto* job = qobject_cast<ScaleWeighingJob*>(m_weighing.data())) {
        job->finish({.outcome = Outcome::Cancelled});
    }
}

QCoro::Task<sales::ScaleWeighing> SerialCheckoutScale::weigh() {
    // The port can serve one weighing at a time, so an earlier one is ended and its port closed
    // before the new job opens it.
    cancel();
    // The job stays alive until it has emitted and this coroutine has resumed; past the wait
    // only the job is used, so that the scale may be gone by then.
    auto job = std::make_unique<ScaleWeighingJob>(m_config, m_timers, m_logger, m_timeouts);
    ScaleWeighingJob* const raw = job.get();
    m_weighing = raw;
    // With this as the context object, the connection ends with the scale and the lambda is not
    // called on a destroyed one.
    connect(raw, &ScaleWeighingJob::answered, this, [this](const ScaleAnswer& answer) {
        m_lastAnswer = describeScaleAnswer(answer);
        m_lastAnswerAtMs = m_clock.nowMs();
    });
    // start() can emit finished before it returns, when the port does not open, so it is handed to
    // nextSignal and not called ahead of the wait, where the signal would be missed.
    co_await core::nextSignal(raw, &ScaleWeighingJob::finished, [raw] { raw->start(); });
    co_return job->result();
}

}  // namespace trelva::devices

#include "SerialCheckoutScale.moc"
