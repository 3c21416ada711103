#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QKeyEvent;

namespace trelva::ui {

// Turns function-key presses anywhere in the application into the shown screen's actions,
// before any field sees them, and runs a screen's bindings of a few named keys (Esc, Tab and
// Shift+Tab).
//
// It filters the key press as it reaches the window, so a function key is always swallowed —
// also while disabled and on auto-repeat — and never reaches a field. Presses with Ctrl, Alt,
// Meta or Shift, and keys outside the table, go on unchanged.
class FunctionKeyDispatcher : public QObject {
    Q_OBJECT

public:
    using Handlers = std::map<QString, std::function<void()>>;

    // What one screen installed. The screen may change handlers and flag at any time; the
    // dispatcher reads the latest at each press. Destroying it uninstalls it.
    class Installation {
    public:
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

        void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
        void setEnabled(bool enabled) { m_enabled = enabled; }

    private:
        friend class FunctionKeyDispatcher;
        Installation(FunctionKeyDispatcher* owner, Handlers handlers,
                     std::function<void(const QString&)> unavailable, bool enabled);
        FunctionKeyDispatcher* m_owner;
        Handlers m_handlers;
        std::function<void(const QString&)> m_unavailable;
        bool m_enabled;
    };

    // A screen's binding of one named key to an action while a condition holds.
    class KeyBinding {
    public:
        ~KeyBinding();
        KeyBinding(const KeyBinding&) = delete;
        KeyBinding& operator=(const KeyBinding&) = delete;

    private:
        friend class FunctionKeyDispatcher;
        KeyBinding(FunctionKeyDispatcher* owner, int key, std::function<void()> action,
                   std::function<bool()> when);
        FunctionKeyDispatcher* m_owner;
        int m_key;
        std::function<void()> m_action;
        std::function<bool()> m_when;
    };

    // Filters the key presses of the whole application (pass qApp).
    explicit FunctionKeyDispatcher(QObject* application);
    ~FunctionKeyDispatcher() override;

    // Only one screen's dispatcher is active: the latest installation replaces the previous.
    [[nodiscard]] std::unique_ptr<Installation> install(
        Handlers handlers, std::function<void(const QString&)> unavailable, bool enabled = true);

    // The latest binding of a key replaces the earlier one of the same key. It is skipped while
    // the focus is inside a modal dialog, which handles the key itself (a dialog's Escape closes
    // only the dialog, its Tab goes round its own controls).
    [[nodiscard]] std::unique_ptr<KeyBinding> bind(int key, std::function<void()> action,
                                                   std::function<bool()> when = {});

    // Handles one press; true when it was consumed. Exposed for the event filter and tests.
    bool handleKeyPress(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleFunctionKey(const QKeyEvent& event);
    bool handleBinding(const QKeyEvent& event);

    QObject* m_application;
    Installation* m_installation = nullptr;
    std::map<int, KeyBinding*> m_bindings;
};

// Whether the item that has the keyboard focus sits inside a modal dialog (an item whose
// property "modalDialog" is true, or one of its ancestors).
bool focusIsInsideModalDialog();

}  // namespace trelva::ui
