#include "FunctionKeyScope.h"

#include <QJSValueIterator>

namespace trelva::ui {

FunctionKeyScope::FunctionKeyScope(QObject* parent) : QObject(parent) {}

FunctionKeyScope::~FunctionKeyScope() {
    uninstall();
}

void FunctionKeyScope::setDispatcher(QObject* dispatcher) {
    auto* functionKeys = qobject_cast<FunctionKeyDispatcher*>(dispatcher);
    if (m_dispatcher == functionKeys) {
        return;
    }
    uninstall();
    m_dispatcher = functionKeys;
    install();
    Q_EMIT dispatcherChanged();
}

void FunctionKeyScope::setHandlers(const QJSValue& handlers) {
    m_handlers = handlers;
    if (m_installation) {
        m_installation->setHandlers(dispatcherHandlers());
    }
    Q_EMIT handlersChanged();
}

void FunctionKeyScope::setEnabled(bool enabled) {
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    if (m_installation) {
        m_installation->setEnabled(enabled);
    }
    Q_EMIT enabledChanged();
}

void FunctionKeyScope::setEscape(const QJSValue& escape) {
    m_escape = escape;
    Q_EMIT escapeChanged();
}

void FunctionKeyScope::setTab(const QJSValue& tab) {
    m_tab = tab;
    Q_EMIT tabChanged();
}

void FunctionKeyScope::componentComplete() {
    m_complete = true;
    install();
}

void FunctionKeyScope::install() {
    // Waits for every property of the declaration, so that the first press already sees them.
    if (!m_complete || !m_dispatcher || m_installation) {
        return;
    }
    m_installation = m_dispatcher->install(
        dispatcherHandlers(), [this](const QString& id) { Q_EMIT unavailable(id); }, m_enabled);
    // Read at each press, so that the functions may be set or replaced later. Every scope binds
    // all three keys, so that a screen without them takes them back from the previous one.
    m_bindings.push_back(m_dispatcher->bind(
        Qt::Key_Escape, [this] { QJSValue(m_escape).call(); },
        [this] { return m_escape.isCallable(); }));
    for (const bool forward : {true, false}) {
        m_bindings.push_back(m_dispatcher->bind(
            forward ? Qt::Key_Tab : Qt::Key_Backtab,
            [this, forward] { QJSValue(m_tab).call(QJSValueList{QJSValue(forward)}); },
            [this] { return m_tab.isCallable(); }));
    }
    // The dispatcher lives as long as the application; should it go first, the installation
    // must not reach back into it.
    m_dispatcherGone = connect(m_dispatcher, &QObject::destroyed, this, [this] {
        static_cast<void>(m_installation.release());
        for (auto& binding : m_bindings) {
            static_cast<void>(binding.release());
        }
        m_bindings.clear();
    });
}

void FunctionKeyScope::uninstall() {
    disconnect(m_dispatcherGone);
    m_bindings.clear();
    m_installation.reset();
}

FunctionKeyDispatcher::Handlers FunctionKeyScope::dispatcherHandlers() const {
    FunctionKeyDispatcher::Handlers out;
    QJSValueIterator it(m_handlers);
    while (it.hasNext()) {
        it.next();
        QJSValue function = it.value();
        if (function.isCallable()) {
            out.emplace(it.name(), [function]() mutable { function.call(); });
        }
    }
    return out;
}

}  // namespace trelva::ui
