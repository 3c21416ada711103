#pragma once

#include <qcorotask.h>

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

#include "sales/ScaleLabel.h"

namespace trelva::core {
class Clock;
class Logger;
}  // namespace trelva::core
namespace trelva::storage {
class LocalDatabase;
}
namespace trelva::server {
class NetworkMonitor;
class ServerAddress;
}  // namespace trelva::server
namespace trelva::identity {
class DeviceStore;
}
namespace trelva::sync {
class Outbox;
class SyncEngine;
}  // namespace trelva::sync
namespace trelva::cash {
class CashSessionService;
}
namespace trelva::devices {
class SerialCheckoutScale;
}

namespace trelva::app {

struct AppServices;

// What the support report reads. Every member outlives the report's writing.
struct SupportReportSources {
    QString appVersion;
    storage::LocalDatabase& db;
    identity::DeviceStore& devices;
    const server::ServerAddress& server;
    const server::NetworkMonitor& network;
    const sync::SyncEngine& sync;
    // The pending and rejected counts are read here when the report is written: the engine
    // publishes them only while it runs (not in a `--support-report` run) and once a cycle.
    sync::Outbox& outbox;
    cash::CashSessionService& cash;
    const core::Clock& clock;
    core::Logger& logger;
    // The till's device settings shown: the scale labels' layout, and the checkout scale with
    // the last answer it gave in this run (none: not configured).
    std::optional<sales::ScaleLabelLayout> scaleLabels = {};
    const devices::SerialCheckoutScale* scale = nullptr;
};

SupportReportSources supportReportSources(const AppServices& services);

// The till's state as one JSON object for a support person: program, Qt and operating system,
// the terminal's identity, server and network, sync status, outbox, ledger and fiscal counts,
// the open cash session, the database's figures and check, the scale labels' and the checkout
// scale's settings with the scale's last answer, and the recent (redacted) log lines. It names the
// terminal but holds none of its secrets: the device record is read for its ids and names only, and
// no sale, token or credential is read at all. A part that cannot be read holds {"error": reason}
// and the rest is still written.
QCoro::Task<QJsonObject> buildSupportReport(SupportReportSources sources);

// Builds the report and writes it (indented JSON) to path, replacing the file as a whole.
// The failure's text when the file could not be written.
QCoro::Task<std::expected<void, QString>> writeSupportReport(SupportReportSources sources,
                                                             QString path);

// Where the help dialog's key writes the report: the user's documents folder, a name with the
// local date and time, e.g. trelva-pdv-suporte-20260315-142501.json.
QString supportReportPath(const QString& folder, qint64 nowMs);

}  // namespace trelva::app
