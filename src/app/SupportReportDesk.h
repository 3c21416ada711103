#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

#include "app/SupportReport.h"
#include "core/MessageCatalog.h"

namespace trelva::app {

// The help dialog's support-report key: writes the report into a folder (the user's documents
// folder in the program) and says where, or why it could not. One report at a time: a key
// pressed again while one is being written is ignored.
class SupportReportDesk : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    // The last outcome as shown to the operator; empty before the first report.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    SupportReportDesk(SupportReportSources sources, QString folder, QObject* parent = nullptr);

    const QString& notice() const { return m_notice; }
    bool failed() const { return m_failed; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void write();
    // The same, awaitable: the file written, or none.
    QCoro::Task<std::optional<QString>> writeNow();

Q_SIGNALS:
    void changed();

private:
    SupportReportSources m_sources;
    QString m_folder;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_notice;
    bool m_failed = false;
    bool m_busy = false;
};

}  // namespace trelva::app
