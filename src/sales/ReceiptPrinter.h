#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace trelva::core {
class MessageCatalog;
}

namespace trelva::sales {

struct ReceiptView;

// The terminal's receipt printer as the receipt dialog and the sale screen reach it; the
// application makes one when a printer is configured.
class ReceiptPrinter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    using QObject::QObject;

    // Whether each receipt is printed as it opens, and again once its NFC-e is authorised.
    virtual bool autoPrint() const = 0;
    // Nothing once the receipt went out; otherwise the failure's machine code, whose text is
    // "pdv:printer.error.<code>".
    virtual QCoro::Task<std::optional<QString>> print(ReceiptView view) = 0;
};

// The printer's answer for the view; a printer gone or throwing counts as a failed write.
QCoro::Task<std::optional<QString>> printReceipt(QPointer<ReceiptPrinter> printer,
                                                 ReceiptView view);

// The notice for a print's outcome: sent, or the failure's text.
QString printOutcomeText(const std::optional<QString>& failure,
                         const core::MessageCatalog& messages);

}  // namespace trelva::sales
