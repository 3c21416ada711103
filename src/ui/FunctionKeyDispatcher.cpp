/*
 * Catches key presses for the whole application as they reach a window, and runs a function key's
 * handler or the action bound to a key. install() and bind() return handles that the caller owns,
 * while the dispatcher keeps plain pointers to the newest ones; a handle's destructor withdraws
 * it. The handles point back to the dispatcher, so they must be destroyed before it. Function keys
 * are tried first, and bindings see only what that step declines.
 */
#include "FunctionKeyDispatcher.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QWindow>

#include "Shortcuts.h"

namespace trelva::ui {

FunctionKeyDispatcher::Installation::Installation(FunctionKeyDispatcher* owner, Handlers handlers,
                                                  std::function<void(const QString&)> unavailable,
                                                  bool enabled)
    : m_owner(owner),
      m_handlers(std::move(handlers)),
      m_unavailable(std::move(unavailable)),
      m_enabled(enabled) {}

FunctionKeyDispatcher::Installation::~Installation() {
    // Only the current installation withdraws itself. If A is installed, then B, destroying A
    // leaves B in force; destroying B leaves none, as A does not come back.
    if (m_owner->m_installation == this) {
        m_owner->m_installation = nullptr;
    }
}

FunctionKeyDispatcher::KeyBinding::KeyBinding(FunctionKeyDispatcher* owner, int key,
                                              std::function<void()> action,
                                              std::function<bool()> when)
    : m_owner(owner), m_key(key), m_action(std::move(action)), m_when(std::move(when)) {}

FunctionKeyDispatcher::KeyBinding::~KeyBinding() {
    const auto current = m_owner->m_bindings.find(m_key);
    // The key may have been bound again since; the entry then belongs to the newer binding and
    // must stay.
    if (current != m_owner->m_bindings.end() && current->second == this) {
        m_owner->m_bindings.erase(current);
    }
}

FunctionKeyDispatcher::FunctionKeyDispatcher(QObject* application)
    : QObject(nullptr), m_application(application) {
    m_application->installEventFilter(this);
}

FunctionKeyDispatcher::~FunctionKeyDispatcher() {
    // Uses the application object, which therefore has to outlive the dispatcher.
    m_application->removeEventFilter(this);
}

std::unique_ptr<FunctionKeyDispatcher::Installation> FunctionKeyDispatcher::install(
    Handlers handlers, std::function<void(const QString&)> unavailable, bool enabled) {
    std::unique_ptr<Installation> installation(
        new Installation(this, std::move(handlers), std::move(unavailable), enabled));
    m_installation = installation.get();
    return installation;
}

std::unique_ptr<FunctionKeyDispatcher::KeyBinding> FunctionKeyDispatcher::bind(
    int key, std::function<void()> action, std::function<bool()> when) {
    std::unique_ptr<KeyBinding> binding(
        new KeyBinding(this, key, std::move(action), std::move(when)));
    m_bindings[key] = binding.get();
    return binding;
}

bool FunctionKeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    // A key press travels window → focused item → its parents, passing this application-wide
    // filter at each step: act only at the first step, the window.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        // True ends the delivery here, so the focused item does not see the key.
        return handleKeyPress(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool FunctionKeyDispatcher::handleKeyPress(const QKeyEvent& event) {
    return handleFunctionKey(event) || handleBinding(event);
}

bool FunctionKeyDispatcher::handleFunctionKey(const QKeyEvent& event) {
    constexpr auto anyModifier =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event.modifiers() & anyModifier) {
        return false;
    }
    const auto shortcut = shortcutForKey(event.key());
    if (!shortcut) {
        return false;
    }
    Installation* installation = m_installation;
    // The key is still consumed when nothing runs, so it does not reach the focused item. Ignoring
    // auto-repeat makes a held key act once.
    if (installation == nullptr || !installation->m_enabled || event.isAutoRepeat()) {
        return true;
    }
    const auto handler = installation->m_handlers.find(shortcut->id);
    // An entry holding an empty function counts as missing and leads to the unavailable callback.
    if (handler != installation->m_handlers.end() && handler->second) {
        auto action = handler->second;  // a copy: the handler may replace the handlers
        action();
    } else if (installation->m_unavailable) {
        auto unavailable = installation->m_unavailable;
        unavailable(shortcut->id);
    }
    return true;
}

bool FunctionKeyDispatcher::handleBinding(const QKeyEvent& event) {
    // Shift does not block, since some characters, such as a plus sign on many keyboards, need it.
    constexpr auto blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const auto found = m_bindings.find(event.key());
    if (found == m_bindings.end() || (event.modifiers() & blocking)) {
        return false;
    }
    KeyBinding* binding = found->second;
    // A refusal here lets the key travel on to the focused item as ordinary input.
    if ((binding->m_when && !binding->m_when()) || focusIsInsideModalDialog()) {
        return false;
    }
    // Runs a copy, because the action may destroy its own binding and with it the stored function.
    auto action = binding->m_action;
    action();
    return true;
}

bool focusIsInsideModalDialog() {
    // With no focus, or focus on something other than a Quick item, the cast gives null and the
    // answer is false.
    auto* item = qobject_cast<QQuickItem*>(QGuiApplication::focusObject());
    for (; item != nullptr; item = item->parentItem()) {
        // An item without this property yields an invalid value, which reads as false, so the walk
        // goes on to its visual parent.
        if (item->property("modalDialog").toBool()) {
            return true;
        }
    }
    return false;
}

}  // namespace trelva::ui
