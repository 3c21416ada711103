#include "Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "core/Json.h"

namespace trelva::core {

namespace {
const QString kPrefix = QStringLiteral("[pdv] ");
}  // namespace

bool isRedactedKey(const QString& key) {
    static const QStringList words{
        QStringLiteral("authorization"), QStringLiteral("cookie"), QStringLiteral("password"),
        QStringLiteral("pin"),           QStringLiteral("secret"), QStringLiteral("token"),
        QStringLiteral("code"),          QStringLiteral("cpf"),    QStringLiteral("certificate"),
        QStringLiteral("hash"),          QStringLiteral("salt"),   QStringLiteral("credential")};
    for (const auto& word : words) {
        if (key.contains(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QJsonValue redactContext(const QJsonValue& value, int depth) {
    if (!value.isObject() && !value.isArray()) {
        return value;
    }
    if (depth >= kMaxLogDepth) {
        return QStringLiteral("[…]");
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const auto& element : value.toArray()) {
            out.append(redactContext(element, depth + 1));
        }
        return out;
    }
    // QJsonObject keeps its keys sorted, so the member order of the output is the sorted one.
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        out.insert(it.key(), isRedactedKey(it.key()) ? QJsonValue(QStringLiteral("[REDACTED]"))
                                                     : redactContext(it.value(), depth + 1));
    }
    return out;
}

QString Logger::formatLine(const QString& message, const QJsonValue& context) {
    QString line = kPrefix + message;
    // A falsy context (absent, null, false, 0, "") is written as nothing.
    const bool truthy =
        !(context.isUndefined() || context.isNull() || (context.isBool() && !context.toBool()) ||
          (context.isDouble() && context.toDouble() == 0.0) ||
          (context.isString() && context.toString().isEmpty()));
    if (truthy) {
        const QJsonValue redacted = redactContext(context, 0);
        line += QLatin1Char(' ');
        line += redacted.isString() ? redacted.toString()
                                    : QString::fromUtf8(core::toJsonText(redacted));
    }
    return line;
}

void Logger::warn(const QString& message, const QJsonValue& context) {
    log(Level::Warn, message, context);
}

void Logger::error(const QString& message, const QJsonValue& context) {
    log(Level::Error, message, context);
}

void Logger::log(Level level, const QString& message, const QJsonValue& context) {
    const QString line = formatLine(message, context);
    remember(levelLabel(level) + line);
    write(level, line);
}

QLatin1StringView Logger::levelLabel(Level level) {
    return level == Level::Error ? QLatin1StringView("ERROR ") : QLatin1StringView("WARN  ");
}

void Logger::remember(const QString& labelledLine) {
    m_recent.push_back(labelledLine);
    if (m_recent.size() > kRecentLines) {
        m_recent.pop_front();
    }
}

QStringList Logger::recentLines() const {
    return {m_recent.begin(), m_recent.end()};
}

ConsoleLogger::ConsoleLogger(const QString& logFilePath) {
    if (logFilePath.isEmpty()) {
        return;
    }
    QDir().mkpath(QFileInfo(logFilePath).absolutePath());
    rememberTail(logFilePath);
    auto file = std::make_unique<QFile>(logFilePath);
    if (file->open(QIODevice::Append | QIODevice::Text)) {
        m_file = std::move(file);
    }
}

// The recent lines of an earlier run, so that a report written right after a start still shows
// them. Only the end of the file is read: the file itself is never trimmed.
void ConsoleLogger::rememberTail(const QString& logFilePath) {
    QFile file(logFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    constexpr qint64 kTailBytes = 256 * 1024;
    const qint64 start = std::max<qint64>(0, file.size() - kTailBytes);
    file.seek(start);
    QList<QByteArray> lines = file.readAll().split('\n');
    if (start > 0 && !lines.isEmpty()) {
        lines.removeFirst();  // cut in the middle
    }
    lines.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
    const auto first = std::max<qsizetype>(0, lines.size() - qsizetype{kRecentLines});
    for (qsizetype i = first; i < lines.size(); ++i) {
        remember(QString::fromUtf8(lines[i]).trimmed());
    }
}

void ConsoleLogger::write(Level level, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    if (m_file) {
        m_file->write(levelLabel(level).data(), levelLabel(level).size());
        m_file->write(bytes);
        m_file->write("\n");
        m_file->flush();
    }
}

QJsonObject reasonContext(const std::exception& error) {
    return {{QStringLiteral("reason"), QString::fromUtf8(error.what())}};
}

}  // namespace trelva::core
