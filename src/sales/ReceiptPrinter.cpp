/*
 * Reduces a missing printer and a thrown std::exception to one failure code, and turns a print's
 * outcome into the operator's text.
 */
#include "ReceiptPrinter.h"

#include "core/MessageCatalog.h"
#include "sales/ReceiptDialogModel.h"

namespace trelva::sales {

QCoro::Task<std::optional<QString>> printReceipt(QPointer<ReceiptPrinter> printer,
                                                 ReceiptView view) {
    const QString writeFailed = QStringLiteral("printer_write_failed");
    if (!printer) {
        co_return writeFailed;
    }
    try {
        // Awaited inside the try, because an exception from the printer's coroutine is rethrown at
        // the co_await.
        co_return co_await printer->print(view);
    } catch (const std::exception&) {
        co_return writeFailed;
    }
}

QString printOutcomeText(const std::optional<QString>& failure,
                         const core::MessageCatalog& messages) {
    return failure ? messages.text(QStringLiteral("pdv:printer.error.") + *failure)
                   : messages.text(QStringLiteral("pdv:printer.printed"));
}

}  // namespace trelva::sales
