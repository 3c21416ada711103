/*
 * Turns the stored record of a refused event into text for the operator. The event's type picks
 * the words for what it was, the server's message picks the reason, and rejectionLine() joins the
 * two in one catalogue sentence. Unknown types, missing fields and unknown reasons fall back to
 * general texts, so a line can be made for any record.
 */
#include "sync/RejectionTexts.h"

#include <QJsonObject>
#include <QRegularExpression>

#include "domain/Formats.h"

namespace trelva::sync {

namespace {

QString typeOf(const OutboxEvent& event) {
    return event.value(QLatin1StringView("type")).toString();
}

// The payload has a type field of its own, apart from the event's type, and both must match.
bool isSupply(const OutboxEvent& event) {
    return typeOf(event) == QLatin1StringView("cash.movement") &&
           event.value(QLatin1StringView("payload")).toObject().value("type").toString() ==
               QLatin1StringView("supply");
}

// A payload amount as money; empty when the field is not a number.
QString amount(const OutboxEvent& event, QLatin1StringView field) {
    const auto value = event.value(QLatin1StringView("payload")).toObject().value(field);
    // Without the number test a missing amount would read as 0 and be shown as a real sum.
    return value.isDouble() ? domain::formatMoney(value.toInteger()) : QString();
}

// Words the server uses as reasons, which the catalogue may know.
bool isReasonWord(const QString& message) {
    // The whole message must be lowercase letters and underscores: "already_closed" is a reason
    // word, while a sentence with spaces or capitals is not.
    static const QRegularExpression word(QStringLiteral("^[a-z_]+$"));
    return word.match(message).hasMatch();
}

}  // namespace

QString rejectionWhat(const OutboxEvent& event, const core::MessageCatalog& messages) {
    const QString type = typeOf(event);
    const auto what = [&](const char* key, QString money = {}) {
        return messages.text(QStringLiteral("pdv:rejections.what.") + QLatin1StringView(key),
                             {{QStringLiteral("amount"), money}});
    };
    if (type == QLatin1StringView("cash.movement")) {
        // Any cash movement that is not a supply is worded as a withdrawal, even when the
        // payload's type is missing.
        return what(isSupply(event) ? "supply" : "withdrawal",
                    amount(event, QLatin1StringView("amountCents")));
    }
    if (type == QLatin1StringView("sale.completed")) {
        return what("sale", amount(event, QLatin1StringView("totalCents")));
    }
    if (type == QLatin1StringView("cash.opened")) {
        return what("cashOpened");
    }
    if (type == QLatin1StringView("cash.closed")) {
        return what("cashClosed");
    }
    if (type == QLatin1StringView("sale.canceled")) {
        return what("saleCanceled");
    }
    return what("other");
}

QString rejectionReason(const OutboxEvent& event, const core::MessageCatalog& messages) {
    const QString message = event.value(QLatin1StringView("error"))
                                .toObject()
                                .value(QLatin1StringView("message"))
                                .toString();
    const QString unknown = QStringLiteral("pdv:rejections.reasons.other");
    // Also reached when error is null or not an object, since toObject() then gives an empty
    // object.
    if (message.isEmpty()) {
        return messages.text(unknown);
    }
    if (isReasonWord(message)) {
        const QString key = QStringLiteral("pdv:rejections.reasons.") + message;
        // The key is looked up first, so that a word the catalogue lacks gives the general reason
        // and not a raw key.
        return messages.text(messages.has(key) ? key : unknown);
    }
    return message;
}

QString rejectionLine(const OutboxEvent& event, const core::MessageCatalog& messages) {
    const QString type = typeOf(event);
    // The context selects the sentence's grammatical gender. A withdrawal, a completed sale, an
    // opening and any unlisted type take the feminine form.
    const bool masculine = type == QLatin1StringView("cash.closed") ||
                           type == QLatin1StringView("sale.canceled") || isSupply(event);
    return messages.text(
        QStringLiteral("pdv:rejections.line"),
        {{QStringLiteral("what"), rejectionWhat(event, messages)},
         {QStringLiteral("reason"), rejectionReason(event, messages)},
         {QStringLiteral("context"), masculine ? QStringLiteral("m") : QStringLiteral("f")}});
}

bool rejectionUndoesCash(const OutboxEvent& event) {
    return typeOf(event) == QLatin1StringView("cash.movement");
}

}  // namespace trelva::sync
