/*
 * Formats, redacts, remembers and writes diagnostic lines, and feeds Qt's own messages into the
 * same path. warn() and error() go through log(), which builds the line and then, under one mutex,
 * has keptLine() decorate it, remember() store it and write() send it out. ConsoleLogger adds a
 * timestamp and a size-bounded file whose tail it reads back at construction. QtMessageRoute and
 * the installed handler share one process-wide QtRoute with its own mutex; it refers to the logger
 * weakly, so someone else must keep the logger alive.
 */
#include "Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Timestamp.h"

namespace trelva::core {

namespace {
const QString kPrefix = QStringLiteral("[pdv] ");
}  // namespace

// Matches anywhere in the name, not whole words: accessToken is caught by "token" and barcode by
// "code".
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

// The scalar test comes before the depth test, so only containers are cut. With a limit of 3,
// {"a":{"b":{"c":{"d":1}}}} becomes {"a":{"b":{"c":"[…]"}}}: the value of c is reached at depth 3.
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
        // The name is tested before the value is visited, so a matching member loses its whole
        // subtree, not just a scalar.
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
    // An empty object or array is not falsy and still prints as {} or []. A string context is
    // appended bare, without JSON quotes.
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
    // A line logged while this thread is writing one (a Qt warning raised by the writing
    // itself) goes to stderr alone instead of waiting on itself.
    thread_local bool writing = false;
    const QString line = formatLine(message, context);
    if (writing) {
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        return;
    }
    writing = true;
    {
        // One lock spans stamping, remembering and writing, so memory and file keep the same
        // order. The overrides of keptLine() and write() therefore run with m_mutex held and must
        // not call recentLines(), which would lock it again.
        const std::lock_guard lock(m_mutex);
        const QString kept = keptLine(level, line);
        remember(kept);
        write(level, line, kept);
    }
    writing = false;
}

QLatin1StringView Logger::levelLabel(Level level) {
    // Both labels are six characters wide, so the text after them lines up.
    return level == Level::Error ? QLatin1StringView("ERROR ") : QLatin1StringView("WARN  ");
}

QString Logger::keptLine(Level level, const QString& line) const {
    return levelLabel(level) + line;
}

// Takes no lock: log() already holds m_mutex, and the ConsoleLogger constructor runs before
// another thread can have the object. One line in and at most one out keeps the size within
// kRecentLines.
void Logger::remember(const QString& kept) {
    m_recent.push_back(kept);
    if (m_recent.size() > kRecentLines) {
        m_recent.pop_front();
    }
}

QStringList Logger::recentLines() const {
    const std::lock_guard lock(m_mutex);
    return {m_recent.begin(), m_recent.end()};
}

ConsoleLogger::ConsoleLogger(const QString& logFilePath) : ConsoleLogger(logFilePath, Options{}) {}

ConsoleLogger::ConsoleLogger(const QString& logFilePath, Options options)
    : m_path(logFilePath), m_options(std::move(options)) {
    // A clock passed in is borrowed and must outlive the logger; only the fallback is owned here.
    if (m_options.clock == nullptr) {
        m_systemClock = std::make_unique<SystemClock>();
        m_options.clock = m_systemClock.get();
    }
    // At least one older file is needed: rotate() moves the current file to .1, and with 0 an
    // existing .1 would never be cleared for it.
    m_options.keptFiles = std::max(1, m_options.keptFiles);
    if (m_path.isEmpty()) {
        return;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    rememberTail();
    open();
}

// Defined here because Clock is only forward-declared in the header, and destroying m_systemClock
// needs the complete type.
ConsoleLogger::~ConsoleLogger() = default;

QString ConsoleLogger::olderFile(int generation) const {
    return m_path + QLatin1Char('.') + QString::number(generation);
}

// On failure m_file stays null, and lines then reach only stderr and the recent ones. Appending
// keeps an earlier run's content, so its size counts towards the limit.
void ConsoleLogger::open() {
    auto file = std::make_unique<QFile>(m_path);
    if (file->open(QIODevice::Append | QIODevice::Text)) {
        m_fileBytes = file->size();
        m_file = std::move(file);
    }
}

// The current file becomes <file>.1 and the older ones move up; the oldest kept one goes.
// Closed first: Windows renames no open file.
void ConsoleLogger::rotate() {
    m_file.reset();
    // QFile::rename does not overwrite, so the top slot is emptied first and the moves go from the
    // highest number down. With keptFiles 3: .3 is removed, .2 becomes .3, .1 becomes .2, and the
    // current file .1.
    QFile::remove(olderFile(m_options.keptFiles));
    for (int generation = m_options.keptFiles - 1; generation >= 1; --generation) {
        QFile::rename(olderFile(generation), olderFile(generation + 1));
    }
    QFile::rename(m_path, olderFile(1));
    open();
}

// The recent lines of earlier runs, so that a report written right after a start still shows
// them: the ends of the previous file and of the current one.
void ConsoleLogger::rememberTail() {
    QList<QByteArray> lines;
    // Previous file first, so the collected lines run from oldest to newest.
    for (const QString& path : {olderFile(1), m_path}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        constexpr qint64 kTailBytes = 256 * 1024;
        const qint64 start = std::max<qint64>(0, file.size() - kTailBytes);
        file.seek(start);
        QList<QByteArray> tail = file.readAll().split('\n');
        if (start > 0 && !tail.isEmpty()) {
            tail.removeFirst();  // cut in the middle
        }
        tail.removeIf([](const QByteArray& line) { return line.trimmed().isEmpty(); });
        lines.append(tail);
    }
    // Signed arithmetic lets a short history clamp to 0: 700 lines start at index 200, 120 lines
    // at 0.
    const auto first = std::max<qsizetype>(0, lines.size() - qsizetype{kRecentLines});
    for (qsizetype i = first; i < lines.size(); ++i) {
        // Text mode ends lines with \r\n on Windows, and the file is read back raw; trimming drops
        // the leftover \r.
        remember(QString::fromUtf8(lines[i]).trimmed());
    }
}

QString ConsoleLogger::keptLine(Level level, const QString& line) const {
    return toIsoWithOffset(m_options.clock->nowMs(), m_options.zone) + QLatin1Char(' ') +
           Logger::keptLine(level, line);
}

void ConsoleLogger::write(Level /*level*/, const QString& line, const QString& kept) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    if (m_path.isEmpty()) {
        return;
    }
    const QByteArray bytes = kept.toUtf8() + '\n';
    // With a limit of 100, a file of 90 bytes rotates before a 20-byte line, while one of 80 takes
    // it. An empty file is never rotated, so a single line over the limit still gets written.
    if (m_file && m_fileBytes > 0 && m_fileBytes + bytes.size() > m_options.maxFileBytes) {
        rotate();
    }
    if (m_file) {
        m_file->write(bytes);
        m_file->flush();
        m_fileBytes += bytes.size();
    }
}

// ---- Qt's own messages -------------------------------------------------------------------

namespace {

// Qt's handler is a plain function pointer that carries no data, so its state has to live in one
// shared place.
struct QtRoute {
    std::mutex mutex;
    std::weak_ptr<Logger> logger;
    QtMessageHandler previous = nullptr;
};

QtRoute& qtRoute() {
    static QtRoute route;
    return route;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    QtRoute& route = qtRoute();
    std::shared_ptr<Logger> logger;
    QtMessageHandler previous = nullptr;
    {
        // Copies are taken and the lock dropped before either is called: logging or the previous
        // handler may raise another Qt message, which would lock this mutex again on the same
        // thread. The shared_ptr keeps the logger alive meanwhile.
        const std::lock_guard lock(route.mutex);
        logger = route.logger.lock();
        previous = route.previous;
    }
    const bool routed = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    // Once the logger is gone, warnings and worse also fall back to the previous handler.
    if (!routed || !logger) {
        if (previous != nullptr) {
            previous(type, context, text);
        }
        return;
    }
    QJsonObject details{{QStringLiteral("reason"), text}};
    const QLatin1StringView category(context.category ? context.category : "default");
    if (category != QLatin1StringView("default")) {
        details.insert(QStringLiteral("category"), QString(category));
    }
    if (type == QtWarningMsg) {
        logger->warn(QStringLiteral("mensagem do Qt"), details);
    } else {
        logger->error(QStringLiteral("mensagem do Qt"), details);
    }
}

}  // namespace

QtMessageRoute::QtMessageRoute(std::shared_ptr<Logger> logger) {
    QtRoute& route = qtRoute();
    // Held across the installation, so a message arriving on another thread at once waits until
    // previous is set.
    const std::lock_guard lock(route.mutex);
    route.logger = std::move(logger);
    route.previous = qInstallMessageHandler(routeQtMessage);
}

QtMessageRoute::~QtMessageRoute() {
    QtRoute& route = qtRoute();
    const std::lock_guard lock(route.mutex);
    qInstallMessageHandler(route.previous);
    route.logger.reset();
    route.previous = nullptr;
}

QJsonObject reasonContext(const std::exception& error) {
    return {{QStringLiteral("reason"), QString::fromUtf8(error.what())}};
}

}  // namespace trelva::core
