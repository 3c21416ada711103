#pragma once

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <memory>

namespace trelva::core {

// Diagnostics with two levels. A line is "[pdv] " + a fixed Portuguese message, optionally
// followed by a context (by convention {"reason": <error text>}) passed through redactContext,
// so secret-looking members never reach the log. The last kRecentLines lines stay in memory
// for the support report. Used on the main thread, like the file it writes.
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

    // The last kRecentLines lines, oldest first, each with its level label as in the log file.
    QStringList recentLines() const;

protected:
    virtual void write(Level level, const QString& line) = 0;
    // Adds a labelled line to the recent ones (a file logger seeds them with its file's tail).
    void remember(const QString& labelledLine);

private:
    void log(Level level, const QString& message, const QJsonValue& context);

    std::deque<QString> m_recent;
};

// Writes every line to stderr and appends it to a log file (when one is given).
class ConsoleLogger final : public Logger {
public:
    explicit ConsoleLogger(const QString& logFilePath = {});

protected:
    void write(Level level, const QString& line) override;

private:
    void rememberTail(const QString& logFilePath);

    std::unique_ptr<QFile> m_file;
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
