#include "Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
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
    write(Level::Warn, formatLine(message, context));
}

void Logger::error(const QString& message, const QJsonValue& context) {
    write(Level::Error, formatLine(message, context));
}

ConsoleLogger::ConsoleLogger(const QString& logFilePath) {
    if (logFilePath.isEmpty()) {
        return;
    }
    QDir().mkpath(QFileInfo(logFilePath).absolutePath());
    auto file = std::make_unique<QFile>(logFilePath);
    if (file->open(QIODevice::Append | QIODevice::Text)) {
        m_file = std::move(file);
    }
}

void ConsoleLogger::write(Level level, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    if (m_file) {
        m_file->write(level == Level::Error ? "ERROR " : "WARN  ");
        m_file->write(bytes);
        m_file->write("\n");
        m_file->flush();
    }
}

QJsonObject reasonContext(const std::exception& error) {
    return {{QStringLiteral("reason"), QString::fromUtf8(error.what())}};
}

}  // namespace trelva::core
