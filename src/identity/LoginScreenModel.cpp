/*
 * Drives the login form: it filters typed and keypad input down to digits, submits the login and
 * turns its outcome into a message and a focus request. Both input routes end in changeField(),
 * which may call submit() itself; submit() starts run(), which awaits the gateway's login. m_busy
 * blocks a second submit and the keypad while that login runs. The model can be destroyed during
 * the await, so run() holds guarded pointers and checks them before touching either object again.
 */
#include "LoginScreenModel.h"

#include "core/Logger.h"
#include "identity/AuthService.h"
#include "identity/FormRules.h"
#include "server/NetworkMonitor.h"

namespace trelva::identity {

namespace {

QString fieldName(LoginScreenModel::FormField field) {
    return field == LoginScreenModel::FormField::Code ? QStringLiteral("code")
                                                      : QStringLiteral("pin");
}

QString offlineFailureMessage(const core::MessageCatalog& messages,
                              const login::OfflineFailure& failure) {
    switch (failure.reason) {
        case offline::Reason::Clock:
            return messages.text(QStringLiteral("pdv:operatorLogin.errors.offlineClock"));
        case offline::Reason::Expired:
            return messages.text(QStringLiteral("pdv:operatorLogin.errors.offlineExpired"));
        case offline::Reason::Locked:
            // A missing wait counts as 0, which waitMinutes() raises to 1 minute.
            return messages.text(
                QStringLiteral("pdv:operatorLogin.errors.offlineLocked"),
                {{QStringLiteral("minutes"), waitMinutes(failure.retryAfterMs.value_or(0))}});
        case offline::Reason::Invalid:
            return messages.text(QStringLiteral("errors:INVALID_CREDENTIALS")) + QLatin1Char(' ') +
                   messages.text(QStringLiteral("pdv:operatorLogin.errors.attemptsLeft"),
                                 {{QStringLiteral("count"), failure.attemptsLeft.value_or(0)}});
    }
    return {};
}

// Visitor with an overload for each LoginResult alternative; std::visit does not compile if an
// alternative is added without one.
struct FailureMessage {
    const core::MessageCatalog& messages;
    QString operator()(const login::Success&) const { return {}; }
    QString operator()(const login::ValidationFailure& failure) const {
        return messages.text(failure.field == login::Field::OperatorCode
                                 ? QStringLiteral("pdv:operatorLogin.errors.operatorCode")
                                 : QStringLiteral("pdv:operatorLogin.errors.pin"));
    }
    QString operator()(const login::UnpairedFailure&) const {
        return messages.text(QStringLiteral("errors:UNAUTHENTICATED"));
    }
    QString operator()(const login::ApiFailure& failure) const {
        QString message = errorCodeMessage(messages, failure.code);
        // A missing or zero wait adds nothing; 90,000 ms adds the retry text with 2 minutes.
        if (failure.retryAfterMs.value_or(0) != 0) {
            message +=
                QLatin1Char(' ') +
                messages.text(QStringLiteral("pdv:operatorLogin.errors.retryIn"),
                              {{QStringLiteral("minutes"), waitMinutes(*failure.retryAfterMs)}});
        }
        return message;
    }
    QString operator()(const login::OfflineFailure& failure) const {
        return offlineFailureMessage(messages, failure);
    }
};

}  // namespace

QString loginFailureMessage(const core::MessageCatalog& messages, const LoginResult& result) {
    return std::visit(FailureMessage{messages}, result);
}

LoginScreenModel::LoginScreenModel(QObject* parent) : QObject(parent) {}

// Old connections are cut before the gateway is replaced, so the previous one no longer triggers
// signals here. Both signals go out at the end even for null, because terminalText() and
// offlineNotice() then fall back to empty and false.
void LoginScreenModel::setAccess(AccessGateway* access) {
    if (m_access == access) {
        return;
    }
    disconnect(m_networkConnection);
    disconnect(m_deviceConnection);
    m_access = access;
    if (m_access) {
        m_networkConnection =
            connect(&m_access->network(), &server::NetworkMonitor::snapshotChanged, this,
                    &LoginScreenModel::offlineNoticeChanged, Qt::DirectConnection);
        m_deviceConnection = connect(m_access, &AccessGateway::deviceChanged, this,
                                     &LoginScreenModel::accessChanged, Qt::DirectConnection);
    }
    Q_EMIT accessChanged();
    Q_EMIT offlineNoticeChanged();
}

QString LoginScreenModel::terminalText() const {
    const auto device = m_access ? m_access->device() : std::nullopt;
    if (!device) {
        return {};
    }
    return m_messages.text(QStringLiteral("pdv:operatorLogin.terminal"),
                           {{QStringLiteral("store"), device->storeName},
                            {QStringLiteral("terminal"), device->terminalName}});
}

bool LoginScreenModel::offlineNotice() const {
    if (!m_access) {
        return false;
    }
    const auto status = m_access->network().snapshot().status;
    return status == server::NetworkStatus::Offline || status == server::NetworkStatus::StoreOnly;
}

void LoginScreenModel::setOperatorCode(const QString& typed) {
    changeField(FormField::Code, typed);
}

void LoginScreenModel::setPin(const QString& typed) {
    changeField(FormField::Pin, typed);
}

// Stores the digits kept and emits the field's signal even when the value stays the same, as after
// typing a letter. A PIN change can submit, so a login may already be under way when this returns.
void LoginScreenModel::changeField(FormField field, const QString& typed) {
    const QString digits = keepDigits(typed, kFieldMaxLength);
    if (field == FormField::Code) {
        m_operatorCode = digits;
        Q_EMIT operatorCodeChanged();
        return;
    }
    // Measured before m_pin is overwritten. It keeps deletions and a retype of the same length
    // from submitting; five digits becoming six can submit, and so can six pasted into an empty
    // field.
    const bool grew = digits.size() > m_pin.size();
    m_pin = digits;
    Q_EMIT pinChanged();
    // The sixth digit submits by itself, but only when the code could be valid: a short code
    // waits for Enter, which then names the field to correct.
    const bool codeReady = m_operatorCode.size() >= kCodeMinLength;
    if (grew && m_pin.size() == kPinLength && codeReady) {
        submit();
    }
}

QString LoginScreenModel::keypadField() const {
    return fieldName(m_keypadField);
}

void LoginScreenModel::setKeypadField(FormField field) {
    if (m_keypadField != field) {
        m_keypadField = field;
        Q_EMIT keypadFieldChanged();
    }
}

void LoginScreenModel::setBusy(bool busy) {
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void LoginScreenModel::setErrorText(const QString& message) {
    if (m_errorText != message) {
        m_errorText = message;
        Q_EMIT errorTextChanged();
    }
}

// focusRequested goes out even if the keypad already points at the field, so focus returns there
// after a failure.
void LoginScreenModel::requestFocus(FormField field) {
    setKeypadField(field);
    Q_EMIT focusRequested(fieldName(field));
}

void LoginScreenModel::open() {
    requestFocus(FormField::Code);
}

// Follows focus that has already moved, so it sets only the keypad target and does not request
// focus again. Other names are ignored.
void LoginScreenModel::fieldFocused(const QString& field) {
    if (field == QLatin1String("code")) {
        setKeypadField(FormField::Code);
    } else if (field == QLatin1String("pin")) {
        setKeypadField(FormField::Pin);
    }
}

void LoginScreenModel::codeAccepted() {
    requestFocus(FormField::Pin);
}

void LoginScreenModel::clearPin() {
    setPin({});
}

void LoginScreenModel::keypadDigit(int digit) {
    if (m_busy || digit < 0 || digit > 9) {
        return;
    }
    const QString& current = m_keypadField == FormField::Code ? m_operatorCode : m_pin;
    // The sum is a new string, so changeField() can replace the member that current refers to. A
    // digit beyond kFieldMaxLength is cut off by keepDigits().
    changeField(m_keypadField, current + QString::number(digit));
}

void LoginScreenModel::keypadBackspace() {
    if (m_busy) {
        return;
    }
    const QString& current = m_keypadField == FormField::Code ? m_operatorCode : m_pin;
    // chopped() must not be asked to remove more than the string holds, so an empty field chops 0.
    changeField(m_keypadField, current.chopped(std::min<qsizetype>(1, current.size())));
}

void LoginScreenModel::keypadClear() {
    if (!m_busy) {
        changeField(m_keypadField, {});
    }
}

void LoginScreenModel::submit() {
    if (m_busy) {
        return;
    }
    setErrorText({});
    // The fields are copied into the coroutine, which starts at once and runs to its first
    // suspension, so with a gateway present m_busy is set before another submit can come in.
    run({m_operatorCode, m_pin});
}

// Clearing the PIN cannot submit again, since the PIN does not grow. The typed code stays, so
// after a wrong PIN only the PIN has to be entered anew.
void LoginScreenModel::fail(const QString& message, FormField focus) {
    setErrorText(message);
    setPin({});
    requestFocus(focus);
}

QCoro::Task<> LoginScreenModel::run(LoginInput input) {
    // The typed fields are not checked here: the login checks the device record first, and an
    // unusable one must lead back to pairing whatever was typed.
    if (!m_access) {
        co_return;
    }
    const QPointer<LoginScreenModel> self(this);
    const QPointer<AccessGateway> access(m_access);
    setBusy(true);
    std::optional<LoginResult> result;
    try {
        result = co_await access->login(std::move(input));
    } catch (const std::exception& error) {
        // Outside the login's own outcomes: the secure store or the database refused.
        if (access) {
            access->logger().error(QStringLiteral("falha ao entrar no caixa"),
                                   core::reasonContext(error));
        }
    }
    // A successful login changes the phase, which may already have closed this screen.
    if (!self) {
        co_return;
    }
    setBusy(false);
    // Empty only when login() threw; the screen then shows the general error text instead of the
    // exception's.
    if (!result) {
        fail(m_messages.text(QStringLiteral("errors:INTERNAL")), FormField::Pin);
        co_return;
    }
    if (std::holds_alternative<login::Success>(*result)) {
        // The PIN is not kept past its login, even while this screen is still shown.
        setPin({});
        co_return;
    }
    const auto* validation = std::get_if<login::ValidationFailure>(&*result);
    // Only a code that failed validation moves focus to the code field; every other failure
    // returns to the PIN.
    const bool codeToFix = validation && validation->field == login::Field::OperatorCode;
    fail(loginFailureMessage(m_messages, *result), codeToFix ? FormField::Code : FormField::Pin);
}

}  // namespace trelva::identity
