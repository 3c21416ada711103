#include "AppStateMachine.h"

#include "AppServices.h"

namespace trelva::app {

QString phaseNameText(AppPhase::Name name) {
    switch (name) {
        case AppPhase::Name::Booting:
            return QStringLiteral("booting");
        case AppPhase::Name::Unpaired:
            return QStringLiteral("unpaired");
        case AppPhase::Name::Login:
            return QStringLiteral("login");
        case AppPhase::Name::Sale:
            return QStringLiteral("sale");
    }
    return {};
}

QString noticeText(AppPhase::Notice notice) {
    return notice == AppPhase::Notice::Revoked ? QStringLiteral("revoked")
                                               : QStringLiteral("not_recognized");
}

AppStateMachine::AppStateMachine(AppServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

void AppStateMachine::set(AppPhase phase) {
    m_phase = std::make_shared<const AppPhase>(std::move(phase));
    Q_EMIT snapshotChanged();
}

QCoro::Task<> AppStateMachine::boot() {
    // Without a device record the terminal waits to be paired.
    set(AppPhase::unpaired());
    co_return;
}

}  // namespace trelva::app
