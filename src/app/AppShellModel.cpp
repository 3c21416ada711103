#include "AppShellModel.h"

#include "AppStateMachine.h"

namespace trelva::app {

QString displayHost(const QString& url) {
    for (const auto& scheme : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        if (url.startsWith(scheme, Qt::CaseInsensitive)) {
            return url.mid(scheme.size());
        }
    }
    return url;
}

AppShellModel::AppShellModel(bool mock, QString serverUrl, QObject* parent)
    : QObject(parent), m_mock(mock), m_serverHost(displayHost(serverUrl)) {}

void AppShellModel::attach(AppStateMachine* machine) {
    m_machine = machine;
    connect(machine, &AppStateMachine::snapshotChanged, this, &AppShellModel::changed,
            Qt::DirectConnection);
    Q_EMIT changed();
}

void AppShellModel::markUnsupported() {
    m_unsupported = true;
    Q_EMIT changed();
}

QString AppShellModel::phase() const {
    return m_machine ? phaseNameText(m_machine->snapshot()->name) : QStringLiteral("booting");
}

QString AppShellModel::notice() const {
    if (!m_machine || !m_machine->snapshot()->notice) {
        return {};
    }
    return noticeText(*m_machine->snapshot()->notice);
}

}  // namespace trelva::app
