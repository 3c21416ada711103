#pragma once

#include <qqmlregistration.h>

#include <QObject>
#include <QString>

namespace trelva::sales {

// The help dialog's support-report key as the checkout screens see it. The shell provides the
// writer, since the report reads the whole service set; the screens only show its outcome.
class SupportReportAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

    // The last outcome as shown to the operator; empty before the first report.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    using QObject::QObject;

    virtual QString notice() const = 0;
    virtual bool failed() const = 0;
    virtual bool busy() const = 0;
    // Writes a report; pressed again while one is being written, it is ignored.
    Q_INVOKABLE virtual void write() = 0;

Q_SIGNALS:
    void changed();
};

}  // namespace trelva::sales
