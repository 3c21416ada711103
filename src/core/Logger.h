#pragma once

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace trelva::core {

class Clock;

// Diagnostics with two levels. A line is "[pdv] " + a fixed Portuguese message, optionally
// followed by a context (by convention {"reason": <error text>}) passed through redactContext,
// so secret-looking members never reach the log. The last kRecentLines lines stay in memory
// for the support report, as the log file keeps them. Safe to use from any thread (Qt's own
// warnings arrive from the database and worker threads too).
class Logger {
public:
    static constexpr std::size_t kRecentLines = 500;

    virtual ~Logger() = default;
    void warn(const QString& message,
              const QJsonValue& context = QJsonValue(QJsonValue::Undefined));
    void error(const QString& message,
               const QJsonValue& context = QJsonValue(QJsonValue::Undefined));

    enum class Level { Warn, Error };
    // The full line as written, for example: [pdv] falha ao iniciar {"reason":"x"}
    static QString formatLine(const QString& message, const QJsonValue& context);
    // "ERROR " or "WARN  ": what the log file writes before each line.
    static QLatin1StringView levelLabel(Level level);

    // The last kRecentLines lines, oldest first, each as the log file keeps it.
    QStringList recentLines() const;

protected:
    // The line as the log file and the recent lines keep it: its level label and the line; a
    // file logger puts its date and time first.
    virtual QString keptLine(Level level, const QString& line) const;
    // line: as formatted; kept: as keptLine made it.
    virtual void write(Level level, const QString& line, const QString& kept) = 0;
    // Adds a kept line to the recent ones (a file logger seeds them with its file's tail).
    void remember(const QString& kept);

private:
    void log(Level level, const QString& message, const QJsonValue& context);

    mutable std::mutex m_mutex;
    std::deque<QString> m_recent;
};

// Writes every line to stderr and appends it to a log file (when one is given), each file line
// starting with its local date and time (ISO 8601 with milliseconds and the offset). The file
// is bounded: past maxFileBytes it becomes <file>.1 (the older ones move up to <file>.2 …, the
// oldest beyond keptFiles goes) and a new file starts.
class ConsoleLogger final : public Logger {
public:
    struct Options {
        // The source of the lines' times; the system clock when null.
        const Clock* clock = nullptr;
        QTimeZone zone = QTimeZone::systemTimeZone();
        qint64 maxFileBytes = 4 * 1024 * 1024;
        int keptFiles = 3;
    };

    explicit ConsoleLogger(const QString& logFilePath = {});
    ConsoleLogger(const QString& logFilePath, Options options);
    ~ConsoleLogger() override;

protected:
    QString keptLine(Level level, const QString& line) const override;
    void write(Level level, const QString& line, const QString& kept) override;

private:
    void open();
    void rotate();
    void rememberTail();
    QString olderFile(int generation) const;

    QString m_path;
    Options m_options;
    std::unique_ptr<const Clock> m_systemClock;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileBytes = 0;
};

// While it lives, Qt's own warnings, criticals and fatal messages (QML errors, object and
// network warnings) go to the logger as "mensagem do Qt" with their text as the reason and
// their category; debug and info messages go on to the handler that was there before, which
// comes back when the route ends. One route at a time.
class QtMessageRoute {
public:
    explicit QtMessageRoute(std::shared_ptr<Logger> logger);
    ~QtMessageRoute();
    QtMessageRoute(const QtMessageRoute&) = delete;
    QtMessageRoute& operator=(const QtMessageRoute&) = delete;
};

// Depth at which nested objects and arrays are cut to "[…]".
inline constexpr int kMaxLogDepth = 3;

// A copy of value in which every object member whose name contains (in any letter case) one of
// authorization, cookie, password, pin, secret, token, code, cpf, certificate, hash, salt,
// credential reads "[REDACTED]", and objects or arrays at depth kMaxLogDepth become "[…]".
// Scalars pass through unchanged at any depth.
QJsonValue redactContext(const QJsonValue& value, int depth = 0);

bool isRedactedKey(const QString& key);

// The conventional context of a logged failure: {"reason": <the error's text>}.
QJsonObject reasonContext(const std::exception& error);

}  // namespace trelva::core
