#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <expected>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace trelva::core {
class Logger;
}

namespace trelva::app {

// One step of a key script, a line of its file:
//   wait NAME       until an item named NAME is visible (at most 120 s)
//   waitText NAME   until an item named NAME is visible and shows a text
//   focus NAME      gives NAME the keyboard focus
//   type TEXT       types TEXT, one key press per character
//   key KEYS        presses KEYS as Qt names them ("Return", "F10", "Ctrl+Shift+P")
//   close           closes the window, which ends the program
// Empty lines and lines starting with # are skipped.
struct KeyStep {
    enum class Kind { Wait, WaitText, Focus, Type, Key, Close };
    Kind kind;
    QString argument;
};

// The steps of a script's text, or the first line it cannot read.
std::expected<QList<KeyStep>, QString> parseKeyScript(const QString& text);

// Plays a key script into the window, as the keyboard would: the whole-program tests drive the
// real terminal through it (TRELVA_KEY_SCRIPT). Steps up to the next wait run in one turn of the
// event loop. A wait that times out logs the step and ends the program with exit code 3.
class KeyScript : public QObject {
    Q_OBJECT

public:
    KeyScript(QQuickWindow& window, QList<KeyStep> steps, std::shared_ptr<core::Logger> logger,
              QObject* parent = nullptr);

private:
    void advance();
    bool ready(const KeyStep& step) const;
    QQuickItem* findVisible(const QString& name) const;
    void typeText(const QString& text);
    void press(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    QPointer<QQuickWindow> m_window;
    QList<KeyStep> m_steps;
    std::shared_ptr<core::Logger> m_logger;
    QTimer m_poll;
    QElapsedTimer m_waiting;
};

}  // namespace trelva::app
