/*
 * Turns a script's text into steps and plays them into a Qt Quick window as synthetic key events.
 * parseKeyScript rejects a malformed text as a whole. A repeating timer calls advance, which runs
 * steps off the front of the queue until one is not ready and leaves that one for a later tick.
 * Items are looked up again by object name at each use, so no item pointer is kept between turns.
 */
#include "KeyScript.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "core/Logger.h"

namespace trelva::app {

namespace {

constexpr int kPollMs = 20;
constexpr qint64 kWaitLimitMs = 120'000;

}  // namespace

std::expected<QList<KeyStep>, QString> parseKeyScript(const QString& text) {
    static const QList<std::pair<QString, KeyStep::Kind>> kinds = {
        {QStringLiteral("wait"), KeyStep::Kind::Wait},
        {QStringLiteral("waitText"), KeyStep::Kind::WaitText},
        {QStringLiteral("focus"), KeyStep::Kind::Focus},
        {QStringLiteral("type"), KeyStep::Kind::Type},
        {QStringLiteral("key"), KeyStep::Kind::Key},
        {QStringLiteral("close"), KeyStep::Kind::Close},
    };
    QList<KeyStep> steps;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        const QString word = space < 0 ? trimmed : trimmed.left(space);
        // Exactly one space separates word and argument, so "type  ab" with two spaces types "
        // ab". Trailing blanks were trimmed with the line.
        const QString argument = space < 0 ? QString() : trimmed.mid(space + 1);
        const auto kind = std::ranges::find(kinds, word, &std::pair<QString, KeyStep::Kind>::first);
        const bool needsArgument = kind != kinds.end() && kind->second != KeyStep::Kind::Close;
        // Equal sides mean a mismatch: a step that needs an argument has none (true, true), or
        // close was given one (false, false). An unknown word fails the first test.
        if (kind == kinds.end() || needsArgument == argument.isEmpty()) {
            return std::unexpected(trimmed);
        }
        steps.append({kind->second, argument});
    }
    return steps;
}

KeyScript::KeyScript(QQuickWindow& window, QList<KeyStep> steps,
                     std::shared_ptr<core::Logger> logger, QObject* parent)
    : QObject(parent), m_window(&window), m_steps(std::move(steps)), m_logger(std::move(logger)) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &KeyScript::advance);
    m_waiting.start();
    m_poll.start();
}

void KeyScript::advance() {
    while (!m_steps.isEmpty() && m_window) {
        const KeyStep step = m_steps.constFirst();
        if (!ready(step)) {
            // The limit holds for each step: m_waiting restarts when one is taken, and for the
            // first it runs from construction. Focus steps wait here too.
            if (m_waiting.elapsed() > kWaitLimitMs) {
                m_poll.stop();
                m_logger->error(QStringLiteral("roteiro de teclas: espera esgotada"),
                                QJsonObject{{QStringLiteral("step"), step.argument}});
                QCoreApplication::exit(3);
            }
            return;
        }
        // Taken off before it runs, so a key handler that spins its own event loop and lets the
        // timer fire again cannot play the step twice.
        m_steps.removeFirst();
        m_waiting.restart();
        switch (step.kind) {
            case KeyStep::Kind::Wait:
            case KeyStep::Kind::WaitText:
                break;
            case KeyStep::Kind::Focus:
                findVisible(step.argument)->forceActiveFocus();
                break;
            case KeyStep::Kind::Type:
                typeText(step.argument);
                break;
            case KeyStep::Kind::Key: {
                // Only the first chord is pressed, and it carries no text: "key A" sends the key
                // code but no character to insert.
                const QKeySequence sequence = QKeySequence::fromString(step.argument);
                if (!sequence.isEmpty()) {
                    press(sequence[0].key(), sequence[0].keyboardModifiers(), {});
                }
                break;
            }
            case KeyStep::Kind::Close:
                m_poll.stop();
                m_window->close();
                return;
        }
    }
    m_poll.stop();
}

bool KeyScript::ready(const KeyStep& step) const {
    switch (step.kind) {
        case KeyStep::Kind::Wait:
        case KeyStep::Kind::Focus:
            return findVisible(step.argument) != nullptr;
        case KeyStep::Kind::WaitText: {
            const auto* item = findVisible(step.argument);
            return item != nullptr && !item->property("text").toString().isEmpty();
        }
        default:
            return true;
    }
}

QQuickItem* KeyScript::findVisible(const QString& name) const {
    // Breadth-first, so of two visible items sharing a name the one nearer the root wins. A hidden
    // item is skipped with all its children.
    QList<QQuickItem*> pending{m_window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible()) {
            continue;
        }
        if (item->objectName() == name) {
            return item;
        }
        pending.append(item->childItems());
    }
    return nullptr;
}

void KeyScript::typeText(const QString& text) {
    for (const QChar character : text) {
        // Qt's letter codes are those of the capitals: 'a' and 'A' both become Key_A without
        // Shift, and the text sent along carries the case.
        const int key = character == QLatin1Char(' ')
                            ? int(Qt::Key_Space)
                            : QKeySequence(QString(character.toUpper()))[0].key();
        press(key, Qt::NoModifier, QString(character));
    }
}

void KeyScript::press(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QGuiApplication::sendEvent(m_window, &down);
    QGuiApplication::sendEvent(m_window, &up);
}

}  // namespace trelva::app
