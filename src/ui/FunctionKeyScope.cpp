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
    // Read at each press, so that the function may be set or replaced later.
    m_escapeBinding = m_dispatcher->bind(
        Qt::Key_Escape, [this] { QJSValue(m_escape).call(); },
        [this] { return m_escape.isCallable(); });
    // The dispatcher lives as long as the application; should it go first, the installation
    // must not reach back into it.
    m_dispatcherGone = connect(m_dispatcher, &QObject::destroyed, this, [this] {
        static_cast<void>(m_installation.release());
        static_cast<void>(m_escapeBinding.release());
    });
}

void FunctionKeyScope::uninstall() {
    disconnect(m_dispatcherGone);
    m_escapeBinding.reset();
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
