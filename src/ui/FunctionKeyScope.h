#pragma once

#include <qqmlregistration.h>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <memory>
#include <vector>

#include "FunctionKeyDispatcher.h"

namespace trelva::ui {

// A screen's function keys, declared in QML:
//   FunctionKeyScope {
//       dispatcher: shell.functionKeys
//       handlers: ({ switchOperator: () => workspace.requestSwitchOperator() })
//       onUnavailable: (id) => ...
//       escape: () => model.escape()
//       tab: (forward) => tabCycle.step(forward)
//   }
// Installs itself into the dispatcher once complete and uninstalls when destroyed. The handlers
// object and the enabled flag may change at any time; the next press uses the latest. An escape
// function binds Esc for the whole window (outside modal dialogs), whatever has the focus, the
// top and status bars included; a tab function binds Tab (true) and Shift+Tab (false) the same
// way, before the focused control moves the focus itself, so that a screen keeps them among its
// own controls. The enabled flag concerns only the function keys.
class FunctionKeyScope : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // The application's FunctionKeyDispatcher (as a QObject, the type QML knows).
    Q_PROPERTY(QObject* dispatcher READ dispatcher WRITE setDispatcher NOTIFY dispatcherChanged)
    // Shortcut id → function.
    Q_PROPERTY(QJSValue handlers READ handlers WRITE setHandlers NOTIFY handlersChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // Called for Esc; undefined for none.
    Q_PROPERTY(QJSValue escape READ escape WRITE setEscape NOTIFY escapeChanged)
    // Called for Tab with true and for Shift+Tab with false; undefined for none.
    Q_PROPERTY(QJSValue tab READ tab WRITE setTab NOTIFY tabChanged)

public:
    explicit FunctionKeyScope(QObject* parent = nullptr);
    ~FunctionKeyScope() override;

    QObject* dispatcher() const { return m_dispatcher; }
    void setDispatcher(QObject* dispatcher);
    QJSValue handlers() const { return m_handlers; }
    void setHandlers(const QJSValue& handlers);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QJSValue escape() const { return m_escape; }
    void setEscape(const QJSValue& escape);
    QJSValue tab() const { return m_tab; }
    void setTab(const QJSValue& tab);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void dispatcherChanged();
    void handlersChanged();
    void enabledChanged();
    void escapeChanged();
    void tabChanged();
    // A function key of the table with no handler here.
    void unavailable(const QString& id);

private:
    void install();
    void uninstall();
    FunctionKeyDispatcher::Handlers dispatcherHandlers() const;

    QPointer<FunctionKeyDispatcher> m_dispatcher;
    QJSValue m_handlers;
    bool m_enabled = true;
    bool m_complete = false;
    QJSValue m_escape;
    QJSValue m_tab;
    std::unique_ptr<FunctionKeyDispatcher::Installation> m_installation;
    // Esc, Tab and Shift+Tab.
    std::vector<std::unique_ptr<FunctionKeyDispatcher::KeyBinding>> m_bindings;
    QMetaObject::Connection m_dispatcherGone;
};

}  // namespace trelva::ui
