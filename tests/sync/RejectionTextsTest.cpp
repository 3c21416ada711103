/*
 * Checks the Portuguese texts shown for an event the server refused: the line that names the
 * operation and the reason, the flag for refusals that undo cash, and the note of who acknowledged
 * it and when. Each test builds the event in memory, without a database, and passes it on with the
 * built-in message catalog. Payload and error members may be missing or of the wrong kind, and the
 * texts must still come out readable.
 */
#include <gtest/gtest.h>

#include "sync/RejectionTexts.h"
#include "sync/RejectionsModel.h"

using namespace trelva;

namespace {

// Takes the message as a raw JSON value so that a case can pass text, a number or nothing. The
// code is the same in every case, so differences between the lines come from the type, the payload
// and the message.
sync::OutboxEvent refused(const char* type, QJsonObject payload, QJsonValue message) {
    QJsonObject error{{"code", "REJECTED"}, {"at", "2025-12-15T12:00:00.000Z"}};
    // Undefined stands for a server answer without a message: the member is left out, which is a
    // different case from an empty one.
    if (!message.isUndefined()) {
        error["message"] = message;
    }
    return {{"type", type}, {"payload", payload}, {"status", "rejected"}, {"error", error}};
}

// A known lower-case word is translated, an unknown one gives "motivo não informado", and a
// message that reads like a sentence is shown as received. The participle follows the noun:
// "Venda" takes "recusada", "Cancelamento" takes "recusado". Amounts are cents, so 5050 reads R$
// 50,50.
TEST(RejectionTexts, ReadTheEventAndTheReasonWithAgreeingParticiple) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const QJsonObject withdrawal{{"type", "withdrawal"}, {"amountCents", 20000}};
    const struct {
        const char* name;
        sync::OutboxEvent event;
        QString line;
        bool undoesCash;
    } cases[] = {
        {"withdrawal over the cash, feminine, with the note",
         refused("cash.movement", withdrawal, "insufficient_cash"),
         "Sangria de R$ 200,00 recusada pelo servidor: maior que o dinheiro esperado no caixa",
         true},
        {"supply, masculine",
         refused("cash.movement", {{"type", "supply"}, {"amountCents", 5050}},
                 "supply_approval_required"),
         "Suprimento de R$ 50,50 recusado pelo servidor: suprimento sem aprovação de supervisor",
         true},
        {"closing, masculine", refused("cash.closed", {}, "cash_session_closed"),
         "Fechamento de caixa recusado pelo servidor: caixa já fechado", false},
        {"cancellation, masculine", refused("sale.canceled", {}, "id_conflict"),
         "Cancelamento de venda recusado pelo servidor: registro em conflito", false},
        {"opening, feminine", refused("cash.opened", {}, "cash_session_other_device"),
         "Abertura de caixa recusada pelo servidor: caixa pertence a outro terminal", false},
        {"sale, feminine", refused("sale.completed", {{"totalCents", 1999}}, "invalid_payload"),
         "Venda de R$ 19,99 recusada pelo servidor: dados inválidos", false},
        {"unknown lower-case word", refused("cash.opened", {}, "some_new_reason"),
         "Abertura de caixa recusada pelo servidor: motivo não informado", false},
        {"message with capitals, spaces and digits shown as received",
         refused("sale.completed", {{"totalCents", 100}}, "Caixa 02 Fechado"),
         "Venda de R$ 1,00 recusada pelo servidor: Caixa 02 Fechado", false},
        {"no message", refused("cash.closed", {}, QJsonValue::Undefined),
         "Fechamento de caixa recusado pelo servidor: motivo não informado", false},
        {"empty message", refused("cash.closed", {}, ""),
         "Fechamento de caixa recusado pelo servidor: motivo não informado", false},
        {"a message that is not text", refused("cash.closed", {}, 42),
         "Fechamento de caixa recusado pelo servidor: motivo não informado", false},
        {"heartbeat as an operation", refused("device.heartbeat", {}, "invalid_payload"),
         "Operação recusada pelo servidor: dados inválidos", false},
        {"amount that is not a number left empty",
         refused("cash.movement", {{"type", "withdrawal"}, {"amountCents", "200"}}, "other"),
         "Sangria de  recusada pelo servidor: motivo não informado", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sync::rejectionLine(c.event, messages), c.line);
        // True for the cash.movement cases alone, even where the amount cannot be read, so the
        // flag does not depend on the amount.
        EXPECT_EQ(sync::rejectionUndoesCash(c.event), c.undoesCash);
    }
}

// The time is read on the store's clock, the one the top bar shows, whatever the machine's zone.
TEST(RejectionTexts, AcknowledgementNoteShowsTheStoreWallClock) {
    // 02:56 UTC on the 16th is 23:56 on the 15th in São Paulo (UTC-3) and 22:56 in Manaus (UTC-4),
    // so the date must be converted along with the hour.
    const auto messages = core::MessageCatalog::loadBuiltIn();
    sync::OutboxEvent event = refused("cash.closed", {}, "other");
    event["acknowledgedAt"] = "2026-12-16T02:56:00.000Z";
    event["acknowledgedBy"] = QJsonObject{{"userId", "u-1"}, {"name", "Ana"}};
    EXPECT_EQ(sync::acknowledgedNote(event, messages, "America/Sao_Paulo"),
              "Ciente: Ana, 15/12/2026 23:56");
    EXPECT_EQ(sync::acknowledgedNote(event, messages, "America/Manaus"),
              "Ciente: Ana, 15/12/2026 22:56");

    // The time of the acknowledgement is still there; without the name the note is empty rather
    // than half filled.
    event.remove("acknowledgedBy");
    EXPECT_EQ(sync::acknowledgedNote(event, messages, "America/Sao_Paulo"), "")
        << "no note without the operator";
}

}  // namespace
