// Wire records as they arrive in answers, pull pages and stored events. The first byte picks
// the record type, the rest is its JSON text. A document is either refused with at least one
// issue, or read into a record that writes back to JSON and reads again as the same record:
// the terminal keeps what it read and reads it again later.
#include <QByteArrayView>
#include <QJsonDocument>
#include <array>

#include "core/Json.h"
#include "domain/CatalogRecords.h"
#include "domain/EventPayloads.h"
#include "domain/FiscalDocument.h"
#include "domain/Operations.h"
#include "domain/SessionRecords.h"
#include "domain/StoreRecords.h"
#include "domain/SyncRecords.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace trelva::domain;
using trelva::fuzzing::require;

template <class T>
void readAndWriteBack(const QJsonValue& json) {
    const auto record = T::fromJson(json);
    if (!record) {
        require(!record.error().issues.isEmpty(), "a refused document without an issue");
        return;
    }
    const QJsonObject written = record->toJson();
    const auto again = T::fromJson(written);
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    require(again.has_value(), "a record's own JSON is refused", text);
    require(*again == *record, "a record's own JSON reads as another record", text);
}

using Reader = void (*)(const QJsonValue&);

constexpr std::array kReaders = std::to_array<Reader>({
    readAndWriteBack<Product>,
    readAndWriteBack<Price>,
    readAndWriteBack<Category>,
    readAndWriteBack<Brand>,
    readAndWriteBack<PriceList>,
    readAndWriteBack<HeartbeatPayload>,
    readAndWriteBack<CashOpenedPayload>,
    readAndWriteBack<CashMovementPayload>,
    readAndWriteBack<CashClosedPayload>,
    readAndWriteBack<SaleItem>,
    readAndWriteBack<Payment>,
    readAndWriteBack<SaleCompletedPayload>,
    readAndWriteBack<SaleCanceledPayload>,
    readAndWriteBack<FiscalDocument>,
    readAndWriteBack<PairingRequest>,
    readAndWriteBack<PairingAnswer>,
    readAndWriteBack<LoginRequest>,
    readAndWriteBack<LoginAnswer>,
    readAndWriteBack<BootstrapAnswer>,
    readAndWriteBack<RefreshRequest>,
    readAndWriteBack<RefreshAnswer>,
    readAndWriteBack<PushRequest>,
    readAndWriteBack<PushAnswer>,
    readAndWriteBack<EmissionRequest>,
    readAndWriteBack<DocumentPage>,
    readAndWriteBack<PullAnswer>,
    readAndWriteBack<AuthTokens>,
    readAndWriteBack<OperatorInfo>,
    readAndWriteBack<StoreInfo>,
    readAndWriteBack<Address>,
    readAndWriteBack<StoreRecord>,
    readAndWriteBack<StoreSettings>,
    readAndWriteBack<WireEvent>,
    readAndWriteBack<PullChange>,
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto json = trelva::core::parseJson(trelva::fuzzing::bytesOf(data + 1, size - 1));
    if (json) {
        kReaders[data[0] % kReaders.size()](*json);
    }
    return 0;
}
