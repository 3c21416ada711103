#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/MessageCatalog.h"
#include "identity/AccessGateway.h"
#include "identity/LoginResult.h"

namespace trelva::identity {

// The operator-login screen's state and steps: keeps the code and the PIN to digits, drives the
// on-screen keypad, submits on the sixth PIN digit, runs one login at a time through the state
// machine and turns each failure into its message. The PIN is emptied after every login.
class LoginScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        trelva::identity::AccessGateway* access READ access WRITE setAccess NOTIFY accessChanged)
    // "{{store}} · {{terminal}}" from the phase's device record.
    Q_PROPERTY(QString terminalText READ terminalText NOTIFY accessChanged)
    // True while the network monitor says the server cannot be reached.
    Q_PROPERTY(bool offlineNotice READ offlineNotice NOTIFY offlineNoticeChanged)
    Q_PROPERTY(
        QString operatorCode READ operatorCode WRITE setOperatorCode NOTIFY operatorCodeChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // The field the keypad acts on: "code" or "pin".
    Q_PROPERTY(QString keypadField READ keypadField NOTIFY keypadFieldChanged)

public:
    static constexpr qsizetype kFieldMaxLength = 6;
    static constexpr qsizetype kPinLength = 6;
    static constexpr qsizetype kCodeMinLength = 3;

    enum class FormField { Code, Pin };

    explicit LoginScreenModel(QObject* parent = nullptr);

    AccessGateway* access() const { return m_access; }
    void setAccess(AccessGateway* access);
    QString terminalText() const;
    bool offlineNotice() const;
    const QString& operatorCode() const { return m_operatorCode; }
    // Both setters keep only the digits, at most 6, and always notify so that a field showing
    // a refused character is put back to the filtered text.
    void setOperatorCode(const QString& typed);
    const QString& pin() const { return m_pin; }
    void setPin(const QString& typed);
    bool busy() const { return m_busy; }
    const QString& errorText() const { return m_errorText; }
    QString keypadField() const;

    // The screen has opened: the code field takes the focus.
    Q_INVOKABLE void open();
    // A field got the keyboard focus ("code" or "pin"): the keypad acts on it from now on.
    Q_INVOKABLE void fieldFocused(const QString& field);
    // Enter in the code field: on to the PIN, without submitting.
    Q_INVOKABLE void codeAccepted();
    // Escape in the PIN field.
    Q_INVOKABLE void clearPin();
    // The on-screen keypad; no effect while a login runs.
    Q_INVOKABLE void keypadDigit(int digit);
    Q_INVOKABLE void keypadBackspace();
    Q_INVOKABLE void keypadClear();
    // Enter in the PIN field, the button, or the sixth PIN digit. Ignored while a login runs.
    Q_INVOKABLE void submit();

Q_SIGNALS:
    void accessChanged();
    void offlineNoticeChanged();
    void operatorCodeChanged();
    void pinChanged();
    void busyChanged();
    void errorTextChanged();
    void keypadFieldChanged();
    // "code" or "pin".
    void focusRequested(const QString& field);

private:
    QCoro::Task<> run(LoginInput input);
    void changeField(FormField field, const QString& typed);
    void fail(const QString& message, FormField focus);
    void requestFocus(FormField field);
    void setKeypadField(FormField field);
    void setBusy(bool busy);
    void setErrorText(const QString& text);

    QPointer<AccessGateway> m_access;
    // The texts compiled into the program.
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QMetaObject::Connection m_networkConnection;
    QMetaObject::Connection m_deviceConnection;
    QString m_operatorCode;
    QString m_pin;
    FormField m_keypadField = FormField::Code;
    bool m_busy = false;
    QString m_errorText;
};

// The message the screen shows for a failed login (empty for success).
QString loginFailureMessage(const core::MessageCatalog& messages, const LoginResult& result);

}  // namespace trelva::identity
