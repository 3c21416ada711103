/*
 * Turns the application's phase and the services' snapshots into the properties the root QML
 * object shows. Until attach() runs, the getters fall back to fixed values such as "booting" and
 * "checking", with m_machine as the test for being attached. attach() keeps the composition,
 * relays the snapshot signals as changed, and builds the frame's models. After that each machine
 * snapshot also retargets the models that watch a device and makes or drops the sale workspace.
 * Getters compute their answer from the current snapshots on each call, so one changed signal is
 * enough to refresh them.
 */
#include "AppShellModel.h"

#include "AppStateMachine.h"
#include "server/NetworkMonitor.h"
#include "server/ServerAddress.h"
#include "sync/SettingsStore.h"

namespace trelva::app {

QString displayHost(const QString& url) {
    for (const auto& scheme : {QStringLiteral("https://"), QStringLiteral("http://")}) {
        if (url.startsWith(scheme, Qt::CaseInsensitive)) {
            return url.mid(scheme.size());
        }
    }
    return url;
}

AppShellModel::AppShellModel(bool mock, QString serverUrl, ui::FunctionKeyDispatcher* functionKeys,
                             QObject* parent)
    : QObject(parent),
      m_functionKeys(functionKeys),
      m_mock(mock),
      m_serverHost(displayHost(serverUrl)) {}

void AppShellModel::attach(ShellComposition composition) {
    m_composition = std::move(composition);
    m_machine = m_composition.machine;
    m_access = m_composition.access;
    connect(m_composition.machine, &AppStateMachine::snapshotChanged, this, &AppShellModel::changed,
            Qt::DirectConnection);
    connect(m_composition.server, &server::ServerAddress::snapshotChanged, this,
            &AppShellModel::changed, Qt::DirectConnection);
    connect(m_composition.network, &server::NetworkMonitor::snapshotChanged, this,
            &AppShellModel::changed, Qt::DirectConnection);
    connect(m_composition.settings, &sync::SettingsStore::snapshotChanged, this,
            &AppShellModel::changed, Qt::DirectConnection);
    // The frame gets a callback rather than a value, so whoever calls it learns who is logged in
    // at that moment, not who was at attach time.
    const FrameModels frame = m_composition.frame(this, [this] { return acknowledger(); });
    m_sync = frame.sync;
    m_aging = frame.aging;
    m_contingency = frame.contingency;
    m_rejections = frame.rejections;
    m_rejectionsDialog = frame.rejectionsDialog;
    m_supportReport = frame.supportReport;
    const auto followDevice = [this] {
        m_aging->watch(watchedDevice());
        m_contingency->watch(watchedDevice());
        m_rejections->watch(watchedDevice());
        m_rejectionsDialog->setTimeZone(timeZone());
        m_rejectionsDialog->operatorChanged();
    };
    // The lambda uses the frame models directly, so its connection is tied to m_aging and ends
    // when that model is destroyed.
    connect(m_machine, &AppStateMachine::snapshotChanged, m_aging, followDevice,
            Qt::DirectConnection);
    // The signals report only later changes, so the current phase is applied once by hand, here
    // and for the workspace below.
    followDevice();
    connect(m_machine, &AppStateMachine::snapshotChanged, this, &AppShellModel::followSalePhase,
            Qt::DirectConnection);
    followSalePhase();
    Q_EMIT changed();
}

// Compares phase values by pointer, since each set() of the machine makes a new one. A login with
// phase A builds a workspace; a repeat call while A is current returns early; after logout sale is
// false and a workspace still exists, so it is dropped. A second login brings phase B and thus a
// new workspace.
void AppShellModel::followSalePhase() {
    const auto phase = m_machine->snapshot();
    const bool sale = phase->name == AppPhase::Name::Sale && phase->device && phase->session;
    if (sale ? phase == m_salePhase : !m_workspace) {
        return;
    }
    if (m_workspace) {
        // The screens let go of it on workspaceChanged; its own pending work checks for it.
        m_workspace->deleteLater();
        // Deletion waits for the event loop, so the pointer is cleared now; otherwise workspace()
        // would go on returning the old object.
        m_workspace = nullptr;
    }
    // Keeping a reference also keeps the address in use, so a later phase can't be mistaken for
    // this one.
    m_salePhase = sale ? phase : nullptr;
    if (sale) {
        const auto store = saleStore();
        m_workspace = m_composition.workspace(
            {*phase->device, *phase->session, timeZone(), store ? store->name : QString()}, this);
        // Reads m_workspace when the signal arrives, so a late signal from a workspace awaiting
        // deletion reports the state of the current one, or closed when there is none.
        connect(m_workspace->desk(), &cash::CashDesk::sessionChanged, this, [this] {
            m_sync->setCashSessionOpen(m_workspace && m_workspace->desk()->hasSession());
        });
    }
    m_sync->setCashSessionOpen(false);
    Q_EMIT workspaceChanged();
}

void AppShellModel::markUnsupported() {
    m_unsupported = true;
    Q_EMIT changed();
}

void AppShellModel::markStartFailed() {
    m_startFailed = true;
    Q_EMIT changed();
}

AppShellModel::Phase AppShellModel::phaseValue() const {
    if (!m_machine) {
        return Phase::Booting;
    }
    switch (m_machine->snapshot()->name) {
        case AppPhase::Name::Booting:
            return Phase::Booting;
        case AppPhase::Name::Unpaired:
            return Phase::Unpaired;
        case AppPhase::Name::Login:
            return Phase::Login;
        case AppPhase::Name::Sale:
            return Phase::Sale;
    }
    // Reached only for a value outside the enumeration; the switch has no default.
    return Phase::Booting;
}

QString AppShellModel::phase() const {
    return m_machine ? phaseNameText(m_machine->snapshot()->name) : QStringLiteral("booting");
}

QString AppShellModel::serverHost() const {
    // The machine goes before the services it runs on: while it lives, so do they.
    return m_machine ? displayHost(m_composition.server->url()) : m_serverHost;
}

QString AppShellModel::networkStatus() const {
    return m_machine ? m_composition.network->statusName() : QStringLiteral("checking");
}

QString AppShellModel::contextText() const {
    if (!m_machine || !m_machine->snapshot()->device) {
        return {};
    }
    const auto& device = *m_machine->snapshot()->device;
    const auto store = saleStore();
    return (store ? store->name : device.storeName) + QStringLiteral(" · ") + device.terminalName;
}

std::optional<domain::StoreInfo> AppShellModel::saleStore() const {
    if (!m_machine || !m_machine->snapshot()->session) {
        return std::nullopt;
    }
    const auto settings = m_composition.settings->snapshot();
    // If the login returned store A and the settings now hold it renamed to B, the result is B;
    // without a store in the settings it is A.
    return settings->store ? *settings->store : m_machine->snapshot()->session->store;
}

QString AppShellModel::watchedDevice() const {
    if (!m_machine) {
        return {};
    }
    // Only the login and sale phases carry a device record.
    const auto phase = m_machine->snapshot();
    return phase->device ? phase->device->deviceId : QString();
}

std::optional<storage::Acknowledger> AppShellModel::acknowledger() const {
    const auto phase = m_machine ? m_machine->snapshot() : nullptr;
    // Covers both a missing machine and a phase without a session.
    if (!phase || !phase->session) {
        return std::nullopt;
    }
    const auto& who = phase->session->operatorInfo;
    return storage::Acknowledger{who.userId, who.name};
}

QString AppShellModel::operatorName() const {
    if (!m_machine || !m_machine->snapshot()->session) {
        return {};
    }
    return m_machine->snapshot()->session->operatorInfo.name;
}

QString AppShellModel::timeZone() const {
    const auto store = saleStore();
    return store ? store->timezone : QString();
}

QObject* AppShellModel::functionKeys() const {
    return m_functionKeys;
}

QString AppShellModel::notice() const {
    if (!m_machine || !m_machine->snapshot()->notice) {
        return {};
    }
    return noticeText(*m_machine->snapshot()->notice);
}

}  // namespace trelva::app
