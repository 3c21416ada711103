#pragma once

#include <QString>

#include "core/MessageCatalog.h"
#include "sync/Outbox.h"

namespace trelva::sync {

// What a refused event was, by type, with its amount: "Sangria de R$ 200,00".
QString rejectionWhat(const OutboxEvent& event, const core::MessageCatalog& messages);
// Why the server refused it: the catalogue's text for a reason word, "motivo não informado"
// for an unknown word or no message, and any other message as the server wrote it.
QString rejectionReason(const OutboxEvent& event, const core::MessageCatalog& messages);
// The sentence operators read, its participle agreeing with what the event was.
QString rejectionLine(const OutboxEvent& event, const core::MessageCatalog& messages);
// A refused cash movement no longer counts toward the drawer's expected cash.
bool rejectionUndoesCash(const OutboxEvent& event);

}  // namespace trelva::sync
