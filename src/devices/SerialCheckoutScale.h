#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/Timers.h"
#include "devices/ScaleSettings.h"
#include "sales/CheckoutScale.h"

namespace trelva::core {
class Clock;
class Logger;
}  // namespace trelva::core

namespace trelva::devices {

// One answer of the scale: STX, the body, ETX. grams: the weight when the body is five or six
// ASCII digits; nothing when it is anything else (unstable, overload, under zero).
struct ScaleAnswer {
    QByteArray body;
    std::optional<qint64> grams;

    bool operator==(const ScaleAnswer&) const = default;
};

// Takes the first whole answer off the front of what the port gave so far, dropping what came
// before its STX; nothing while no answer is whole (the bytes wait for the rest).
std::optional<ScaleAnswer> takeScaleAnswer(QByteArray& received);

// The answer's bytes as text for the support report: <STX>01234<ETX>.
QString describeScaleAnswer(const ScaleAnswer& answer);

struct ScaleTimeouts {
    qint64 totalMs = 3'000;  // a weighing gives up after this
    qint64 answerMs = 500;   // an ENQ unanswered this long is sent again
    qint64 pauseMs = 150;    // between an answer that was not a weight and the next ENQ
};

// The checkout scale on a serial port (QSerialPort, read through its signals): each weighing
// opens the port, sends ENQ until an answer carries a weight above zero or the total time is
// up, and closes the port, so that a scale unplugged and plugged back in works at the next one.
class SerialCheckoutScale final : public QObject, public sales::CheckoutScale {
    Q_OBJECT

public:
    SerialCheckoutScale(ScaleConfig config, core::Timers& timers, const core::Clock& clock,
                        core::Logger& logger, ScaleTimeouts timeouts = {});
    ~SerialCheckoutScale() override;

    QCoro::Task<sales::ScaleWeighing> weigh() override;
    void cancel() override;

    const ScaleConfig& config() const { return m_config; }
    // The last answer the scale gave (described) and when (ms since the epoch); empty and 0
    // before the first.
    const QString& lastAnswer() const { return m_lastAnswer; }
    qint64 lastAnswerAtMs() const { return m_lastAnswerAtMs; }

private:
    ScaleConfig m_config;
    core::Timers& m_timers;
    const core::Clock& m_clock;
    core::Logger& m_logger;
    ScaleTimeouts m_timeouts;
    QPointer<QObject> m_weighing;  // the weighing under way
    QString m_lastAnswer;
    qint64 m_lastAnswerAtMs = 0;
};

}  // namespace trelva::devices
