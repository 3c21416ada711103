#include "platform/VaultServicePresence.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>

#include "core/NextSignal.h"
#endif

namespace trelva::platform {

#if defined(Q_OS_LINUX)

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, QString method, QVariantList arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kBusService, QStringLiteral("/org/freedesktop/DBus"), kBusService, method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    co_await core::nextSignal(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

}  // namespace

// On Linux the vault is the Secret Service on the session bus. Errors from it reach us only
// as text, so a failure counts as "no vault" when the bus is unreachable or nothing owns or
// can start the Secret Service name.
QCoro::Task<bool> vaultServiceAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    const QVariantList name{kSecretService};
    const QDBusReply<bool> owned = co_await askBus(bus, QStringLiteral("NameHasOwner"), name);
    if (owned.isValid() && owned.value()) {
        co_return true;
    }
    const QDBusReply<QStringList> activatable =
        co_await askBus(bus, QStringLiteral("ListActivatableNames"), QVariantList());
    co_return activatable.isValid() && activatable.value().contains(kSecretService);
}

#else

// The Windows Credential Manager is part of the system: a failing request is a failure.
QCoro::Task<bool> vaultServiceAnswers() {
    co_return true;
}

#endif

}  // namespace trelva::platform
