#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

#include "app/SupportReport.h"
#include "core/MessageCatalog.h"
#include "sales/SupportReportAction.h"

namespace trelva::app {

// The help dialog's support-report key: writes the report into a folder (the user's documents
// folder in the program) and says where, or why it could not. One report at a time: a key
// pressed again while one is being written is ignored.
class SupportReportDesk : public sales::SupportReportAction {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    SupportReportDesk(SupportReportSources sources, QString folder, QObject* parent = nullptr);

    QString notice() const override { return m_notice; }
    bool failed() const override { return m_failed; }
    bool busy() const override { return m_busy; }

    void write() override;
    // The same, awaitable: the file written, or none.
    QCoro::Task<std::optional<QString>> writeNow();

private:
    SupportReportSources m_sources;
    QString m_folder;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    QString m_notice;
    bool m_failed = false;
    bool m_busy = false;
};

}  // namespace trelva::app
