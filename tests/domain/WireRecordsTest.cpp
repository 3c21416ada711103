/*
 * Checks the records exchanged with the server, through their JSON forms. The constants at the top
 * are valid documents. One test reads each sample and writes it back, which must change nothing;
 * another alters such documents and compares the complete list of issues. The rest cover what
 * reading changes on purpose: blanks trimmed, defaults filled in, unknown members dropped from
 * open objects. The refusal rows edit the samples by text replacement, so a change to a sample's
 * wording can stop a row from testing what it says.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>

#include "core/Json.h"
#include "domain/CatalogRecords.h"
#include "domain/EventPayloads.h"
#include "domain/Operations.h"

using namespace trelva::domain;

namespace {

// Whether the error holds the issue (path and code).
bool hasIssue(const ValidationError& error, const QString& path, const QString& code) {
    // For the places where one issue matters and others beside it would not fail the test.
    return error.issues.contains(ValidationIssue{path, code});
}

// Canonical samples: already normalised and with every default written out, so that
// toJson(fromJson(sample)) must give the sample back.
#define U1 "0190f1a2-7b3c-7d4e-8f00-112233445566"
// Differs from U1, so a record that mixed up two of its ids would not give its sample back.
#define U2 "0190f1a2-7b3c-7d4e-9f00-112233445577"
// These are macros and not constants because the compiler joins neighbouring string literals,
// which lets the values stand in the middle of the raw strings.
#define TS "2026-03-01T12:00:00.000Z"

const char* const kTokens = R"({"accessToken":"acc","accessTokenExpiresAt":")" TS
                            R"(","refreshToken":"ref","refreshTokenExpiresAt":")" TS R"("})";
const char* const kOperator =
    R"({"userId":")" U1
    R"(","name":"Ana","roleName":"Caixa","permissions":["pdv:access","reports:view"]})";
const char* const kStoreInfo =
    R"({"id":")" U1 R"(","code":"L01","name":"Loja Centro","timezone":"America/Sao_Paulo"})";
const char* const kAddress =
    R"({"street":"Rua A","number":"10","complement":"Sala 2","district":"Centro","city":"São Paulo","uf":"SP","zip":"01310100"})";
// The refusal rows look for 72, 12.5 and "criticalDays":15 in this text. The first two are
// replaced wherever they occur, so they must not turn up in another value.
const char* const kSettings = R"({"storeId":")" U1 R"(","values":{
    "expiryAlerts":{"criticalDays":15,"warningDays":45},
    "offline":{"operatorCredentialTtlHours":72},
    "cash":{"maxCountDifferenceCents":500,"withdrawalAlertCents":100000},
    "discount":{"maxPercentWithoutApproval":12.5},
    "catalog":{"public":false,"showPrices":true}}})";
// The access key has 44 digits. It contains 65 as well, so replacing the model's 65 by text also
// changes the key, though not its length.
const char* const kFiscalDocument =
    R"({"id":")" U1 R"(","saleId":")" U2
    R"(","model":65,"series":1,"number":42,"accessKey":"35260312345678000190650010000000421000000420",
    "status":"authorized","protocol":"135260000000001","qrCodeUrl":null,"rejectionReason":null,"issuedAt":")" TS
    R"("})";
// The quantity is the only place with 1.5 in it, which the sale row uses to make items with a
// wrong quantity.
const char* const kSaleItem =
    R"({"productId":")" U1
    R"(","code":"7894900011517","quantity":1.5,"unitPriceCents":1000,"discountCents":0,"totalCents":1500,"priceListId":")" U2
    R"("})";
// The unit DOSE and the dose object depend on each other, and of csosn and cst only one is filled.
// The refusal rows break one such rule at a time.
const char* const kProduct = R"({"id":")" U1 R"(","sku":"D-01","name":"Dose de cachaça",
    "description":null,"categoryId":null,"brandId":")" U2
                             R"(","unit":"DOSE","controlsExpiry":false,"active":true,
    "attributes":{"country":"Brasil","abv":40,"volumeMl":50},
    "fiscal":{"ncm":"22084000","cest":null,"origin":0,"cfop":"5102","csosn":"102","cst":null},
    "dose":{"baseProductId":")" U2 R"(","volumeMl":50},
    "codes":[{"id":")" U1 R"(","type":"ean","code":"7894900011517","packFactor":1},
             {"id":")" U2 R"(","type":"internal","code":"D-01","packFactor":1}],
    "price":{"priceListId":")" U2 R"(","amountCents":900,"storeSpecific":false,"validFrom":")" TS
                             R"("},
    "createdAt":")" TS R"(","updatedAt":")" TS R"("})";

// The address is put in as raw JSON, not as a string value, so "null" gives a store without an
// address.
QByteArray withStore(const char* address) {
    return QByteArray(
               R"({"id":")" U1 R"(","companyId":")" U2
               R"(","code":"L01","name":"Loja","timezone":"America/Sao_Paulo","status":"active","address":)") +
           address + R"(,"createdAt":")" TS R"(","updatedAt":")" TS R"("})";
}

QJsonObject parse(const QByteArray& text) {
    const auto object = trelva::core::parseJsonObject(text);
    // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. A sample
    // that is not valid JSON is reported here with its text, and the test goes on with an empty
    // object.
    EXPECT_TRUE(object.has_value()) << text.toStdString();
    return object.value_or(QJsonObject{});
}

// Reads a document as T and writes it back; nullopt (with the issues printed) when refused.
using RoundTrip = std::function<std::optional<QJsonObject>(const QJsonObject&)>;
// Hides the record type behind one function type, so that records of different classes can stand
// in one table.
template <class T>
RoundTrip roundTrip() {
    return [](const QJsonObject& json) -> std::optional<QJsonObject> {
        const auto record = T::fromJson(json);
        if (!record) {
            ADD_FAILURE() << record.error().summary().toStdString();
            return std::nullopt;
        }
        const QJsonObject written = record->toJson();
        // Reads the written form once more. A member that toJson lost, and that fromJson then
        // refused or filled with a different default, shows up here.
        EXPECT_EQ(T::fromJson(written), *record) << "record changed through toJson";
        return written;
    };
}

// Expects the document to be refused and returns why.
template <class T>
ValidationError issuesOf(const QByteArray& text) {
    const auto record = T::fromJson(parse(text));
    // Also catches a replacement that matched nothing: the sample would then be unchanged, and so
    // accepted.
    EXPECT_FALSE(record.has_value()) << text.toStdString();
    // An accepted document gives an error without issues, which does not equal the list the row
    // expects, so the row fails there too.
    return record ? ValidationError{} : record.error();
}

}  // namespace

// A new record belongs in this table with every default written out in its sample; a default left
// out would appear in the output and make the two differ.
TEST(WireRecords, EveryRecordRoundTripsThroughJson) {
    const struct {
        const char* name;
        RoundTrip check;
        QByteArray json;
    } cases[] = {
        {"AuthTokens", roundTrip<AuthTokens>(), kTokens},
        {"OperatorInfo", roundTrip<OperatorInfo>(), kOperator},
        {"StoreInfo", roundTrip<StoreInfo>(), kStoreInfo},
        {"Address", roundTrip<Address>(), kAddress},
        {"StoreRecord", roundTrip<StoreRecord>(), withStore(kAddress)},
        {"StoreRecord without address", roundTrip<StoreRecord>(), withStore("null")},
        {"StoreSettings", roundTrip<StoreSettings>(), kSettings},
        {"FiscalDocument", roundTrip<FiscalDocument>(), kFiscalDocument},
        {"WireEvent", roundTrip<WireEvent>(),
         R"({"id":")" U1 R"(","type":"cash.opened","schemaVersion":1,"clientTs":")" TS
         R"(","payload":{"anything":[1,2]}})"},
        {"PullChange", roundTrip<PullChange>(),
         R"({"entity":"price_list","entityId":")" U1
         R"(","op":"upsert","data":{"x":1},"changedAt":")" TS R"("})"},
        {"PullChange delete", roundTrip<PullChange>(),
         R"({"entity":"product","entityId":")" U1 R"(","op":"delete","data":null,"changedAt":")" TS
         R"("})"},
        {"PairingRequest", roundTrip<PairingRequest>(),
         R"({"code":"AB2C-3D4E","name":"Caixa 1","kind":"pdv","platform":"windows","appVersion":"0.1.0"})"},
        {"PairingAnswer", roundTrip<PairingAnswer>(),
         R"({"deviceId":")" U1 R"(","deviceSecret":"s3cr3t","tenantId":")" U2
         R"(","tenantName":"Empresa","storeId":")" U1 R"(","storeName":"Loja"})"},
        {"LoginRequest", roundTrip<LoginRequest>(),
         R"({"deviceId":")" U1
         R"(","deviceSecret":"0123456789abcdef0123456789abcdef","operatorCode":"007","pin":"123456"})"},
        {"LoginAnswer", roundTrip<LoginAnswer>(),
         QByteArray(R"({"tokens":)") + kTokens + R"(,"operator":)" + kOperator + R"(,"store":)" +
             kStoreInfo + "}"},
        {"BootstrapAnswer", roundTrip<BootstrapAnswer>(),
         QByteArray(R"({"tenant":{"id":")" U2 R"(","name":"Empresa"},"store":)") +
             withStore(kAddress) + R"(,"settings":)" + kSettings + R"(,"operator":)" + kOperator +
             R"(,"serverTime":")" TS R"("})"},
        {"RefreshRequest", roundTrip<RefreshRequest>(), R"({"refreshToken":"0123456789abcdef"})"},
        {"RefreshAnswer", roundTrip<RefreshAnswer>(),
         QByteArray(R"({"status":"authenticated","user":{"id":")" U1
                    R"(","name":"Ana","email":null,"mfaEnabled":false},"tokens":)") +
             kTokens + "}"},
        {"PushRequest", roundTrip<PushRequest>(),
         R"({"events":[{"id":")" U1
         R"(","type":"device.heartbeat","schemaVersion":1,"clientTs":")" TS R"(","payload":{}}]})"},
        {"PushAnswer", roundTrip<PushAnswer>(),
         R"({"accepted":[")" U1 R"("],"duplicates":[],"rejected":[{"id":")" U2
         R"(","code":"VALIDATION_FAILED","message":"total"}]})"},
        {"EmissionRequest", roundTrip<EmissionRequest>(), R"({"saleId":")" U1 R"("})"},
        {"DocumentPage", roundTrip<DocumentPage>(),
         QByteArray(R"({"items":[)") + kFiscalDocument + R"(],"nextCursor":null})"},
        {"PullAnswer", roundTrip<PullAnswer>(),
         R"({"changes":[{"entity":"brand","entityId":")" U1
         R"(","op":"upsert","data":{},"changedAt":")" TS
         R"("}],"nextCursor":"c2","hasMore":true})"},
        {"HeartbeatPayload", roundTrip<HeartbeatPayload>(),
         R"({"appVersion":"0.1.0","pendingEvents":3,"offlineSince":null})"},
        {"CashOpenedPayload", roundTrip<CashOpenedPayload>(),
         R"({"id":")" U1 R"(","openingAmountCents":10000,"operatorUserId":")" U2
         R"(","openedAt":")" TS R"("})"},
        {"CashMovementPayload", roundTrip<CashMovementPayload>(),
         R"({"id":")" U1 R"(","cashSessionId":")" U2
         R"(","type":"withdrawal","amountCents":5000,"reason":"Sangria","approvedBy":")" U2
         R"(","at":")" TS R"("})"},
        {"CashClosedPayload", roundTrip<CashClosedPayload>(),
         R"({"cashSessionId":")" U1
         R"(","counted":{"cash":100,"pix":0,"debit":0,"credit":2,"pos_manual":0,"voucher":5},"closedAt":")" TS
         R"("})"},
        {"SaleItem", roundTrip<SaleItem>(), kSaleItem},
        {"Payment", roundTrip<Payment>(),
         R"({"method":"credit","amountCents":1500,"changeCents":0,"nsu":"123456","authCode":"A1B2","cardBrand":"Visa"})"},
        {"SaleCompletedPayload", roundTrip<SaleCompletedPayload>(),
         QByteArray(R"({"id":")" U1 R"(","cashSessionId":")" U2 R"(","items":[)") + kSaleItem +
             R"(],"discountCents":0,"totalCents":1500,"payments":[{"method":"cash","amountCents":2000,"changeCents":500}],
             "customerCpf":"11144477735","fiscalMode":"contingency","completedAt":")" TS R"("})"},
        {"SaleCanceledPayload", roundTrip<SaleCanceledPayload>(),
         R"({"saleId":")" U1 R"(","reason":"Erro","approvedBy":")" U2 R"(","canceledAt":")" TS
         R"("})"},
        {"Product", roundTrip<Product>(), kProduct},
        {"Price", roundTrip<Price>(),
         R"({"id":")" U1 R"(","priceListId":")" U2 R"(","productId":")" U1
         R"(","storeId":null,"amountCents":990,"validFrom":")" TS R"(","validTo":null})"},
        {"Category", roundTrip<Category>(),
         R"({"id":")" U1 R"(","parentId":null,"name":"Vinhos","active":true,"sortOrder":-2})"},
        {"Brand", roundTrip<Brand>(), R"({"id":")" U1 R"(","name":"Marca","active":false})"},
        {"PriceList", roundTrip<PriceList>(),
         R"({"id":")" U1 R"(","name":"Varejo","kind":"retail","isDefault":true,"active":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject sample = parse(c.json);
        // Compares the whole object, so a member lost, added or changed fails the row. The order
        // of the members does not matter to QJsonObject. A refused sample gives nullopt, which is
        // unequal as well.
        EXPECT_EQ(c.check(sample), sample);
    }
}

TEST(WireRecords, RefusedDocumentsNameEachIssueWithItsPath) {
    using Check = std::function<ValidationError()>;
    const struct {
        const char* name;
        // A function and not a finished result, so that the document is read inside the loop,
        // where the trace names the row.
        Check issues;
        // The complete list in order. Known members come in the order they are read, and unknown
        // ones of a closed object follow after them.
        QList<ValidationIssue> expected;
    } cases[] = {
        {"unlisted member of a closed address spoils the whole bootstrap store",
         [] {
             // The issue is found inside the address, and the store puts "address." in front of
             // its path.
             return issuesOf<StoreRecord>(withStore(
                 R"({"street":"R","number":"1","district":"C","city":"X","uf":"SP","zip":"01310100","geo":1})"));
         },
         {{"address.geo", "unknown_member"}}},
        {"an address needs a known UF and an 8-digit zip",
         [] {
             // The street is only a blank, so nothing is left after trimming. The zip has six
             // digits once its hyphen is gone, not eight.
             return issuesOf<Address>(
                 R"({"street":" ","number":"1","district":"C","city":"X","uf":"XX","zip":"0131-01"})");
         },
         {{"street", "too_small"}, {"uf", "invalid_enum"}, {"zip", "invalid_format"}}},
        {"critical days must come before warning days",
         [] {
             // Makes both values 45. Equal is already refused, so critical has to be strictly
             // below warning.
             return issuesOf<StoreSettings>(
                 QByteArray(kSettings).replace("\"criticalDays\":15", "\"criticalDays\":45"));
         },
         {{"values.expiryAlerts.criticalDays", "critical_must_be_less_than_warning"}}},
        {"settings bounds and types",
         [] {
             // The second change turns the percentage into a string. "10" is not converted to a
             // number: the type itself is wrong.
             return issuesOf<StoreSettings>(
                 QByteArray(kSettings).replace("72", "169").replace("12.5", "\"10\""));
         },
         {{"values.offline.operatorCredentialTtlHours", "too_big"},
          {"values.discount.maxPercentWithoutApproval", "invalid_type"}}},
        {"NFC-e model and access key",
         [] {
             // The second change takes one digit off the access key, leaving 43 of 44, and that is
             // what makes its format invalid.
             return issuesOf<FiscalDocument>(
                 QByteArray(kFiscalDocument).replace("65", "55").replace("\"35260", "\"5260"));
         },
         {{"model", "invalid_value"}, {"accessKey", "invalid_format"}}},
        {"or-null members must be present",
         [] {
             // Removes the member altogether. With null it would be accepted, as the sample shows,
             // so absent and null are different things here.
             return issuesOf<FiscalDocument>(
                 QByteArray(kFiscalDocument).replace("\"qrCodeUrl\":null,", ""));
         },
         {{"qrCodeUrl", "required"}}},
        {"optional members refuse null",
         [] { return issuesOf<Payment>(R"({"method":"pix","amountCents":1,"nsu":null})"); },
         {{"nsu", "invalid_type"}}},
        {"payments above zero, card references alphanumeric",
         [] {
             return issuesOf<Payment>(R"({"method":"debit","amountCents":0,"authCode":"12-34"})");
         },
         {{"amountCents", "too_small"}, {"authCode", "invalid_format"}}},
        {"cash.closed needs all six methods and nothing else",
         [] {
             // "check" takes the place of "voucher", which gives two issues: one for the method
             // that is absent and one for the name that is not known.
             return issuesOf<CashClosedPayload>(
                 R"({"cashSessionId":")" U1
                 R"(","counted":{"cash":1,"pix":0,"debit":0,"credit":0,"pos_manual":0,"check":1},"closedAt":")" TS
                 R"("})");
         },
         {{"counted.voucher", "required"}, {"counted.check", "unknown_member"}}},
        {"sale: CPF digits adding up but all equal, quantity between thousandths, too big",
         [] {
             // Paths count from 0: items.0 is the good sample, items.1 has half a thousandth and
             // items.2 has one thousandth too many. The total of 1 brings no issue although the
             // items say 1500 each, so totals are not compared with the items when reading.
             QByteArray sale =
                 QByteArray(R"({"id":")" U1 R"(","cashSessionId":")" U2 R"(","items":[)") +
                 kSaleItem + "," + QByteArray(kSaleItem).replace("1.5", "0.0005") + "," +
                 QByteArray(kSaleItem).replace("1.5", "100000.001") +
                 R"(],"totalCents":1,"payments":[{"method":"cash","amountCents":1}],"customerCpf":"111.111.111-11","fiscalMode":"normal","completedAt":")" TS
                 R"("})";
             return issuesOf<SaleCompletedPayload>(sale);
         },
         {{"items.1.quantity", "not_multiple_of"},
          {"items.2.quantity", "too_big"},
          {"customerCpf", "cpf_invalid"}}},
        {"cents are whole and bounded",
         [] {
             // 10.5 is refused and not rounded, since cents are whole numbers.
             return issuesOf<SaleItem>(
                 QByteArray(kSaleItem)
                     .replace("\"unitPriceCents\":1000", "\"unitPriceCents\":10.5")
                     .replace("\"totalCents\":1500", "\"totalCents\":1000000001"));
         },
         {{"unitPriceCents", "not_integer"}, {"totalCents", "too_big"}}},
        {"a sale without items or payments",
         [] {
             return issuesOf<SaleCompletedPayload>(
                 R"({"id":")" U1 R"(","cashSessionId":")" U2
                 R"(","items":[],"totalCents":0,"payments":[],"fiscalMode":"normal","completedAt":")" TS
                 R"("})");
         },
         {{"items", "too_small"}, {"payments", "too_small"}}},
        {"movement reason is a name(200) without control characters",
         [] {
             return issuesOf<CashMovementPayload>(
                 R"({"id":")" U1 R"(","cashSessionId":")" U2
                 R"(","type":"supply","amountCents":5,"reason":"Troco\u0085","at":")" TS R"("})");
         },
         {{"reason", "control_chars"}}},
        {"a dose needs unit DOSE",
         [] { return issuesOf<Product>(QByteArray(kProduct).replace("\"DOSE\"", "\"UN\"")); },
         {{"dose", "dose_requires_unit_dose"}}},
        {"unit DOSE needs a dose",
         [] {
             // The searched text has to match the sample's dose object to the letter, ids
             // included.
             return issuesOf<Product>(QByteArray(kProduct).replace(
                 R"("dose":{"baseProductId":")" U2 R"(","volumeMl":50})", R"("dose":null)"));
         },
         {{"dose", "dose_requires_unit_dose"}}},
        {"csosn and cst together",
         [] {
             // The sample already has a csosn, so this fills both. The issue is placed on csosn,
             // whichever of the two was added.
             return issuesOf<Product>(
                 QByteArray(kProduct).replace("\"cst\":null", "\"cst\":\"00\""));
         },
         {{"fiscal.csosn", "csosn_or_cst_required"}}},
        {"fiscal data and attributes are closed",
         [] {
             // One document with three faults in two closed objects. Reading goes on after the
             // first issue, so all three are listed.
             return issuesOf<Product>(QByteArray(kProduct)
                                          .replace("\"origin\":0", "\"origin\":9,\"icms\":1")
                                          .replace("\"abv\":40", "\"abv\":40,\"ibu\":3"));
         },
         {{"attributes.ibu", "unknown_member"},
          {"fiscal.origin", "too_big"},
          {"fiscal.icms", "unknown_member"}}},
        {"bar codes carry a GS1 check digit",
         [] {
             // Only the last digit changes, from 7 to 6. The other code, D-01, is internal and has
             // no check digit to fail.
             return issuesOf<Product>(QByteArray(kProduct).replace("\"code\":\"7894900011517\"",
                                                                   "\"code\":\"7894900011516\""));
         },
         {{"codes.0.code", "gtin_invalid"}}},
        {"closed requests refuse extra members",
         [] { return issuesOf<EmissionRequest>(R"({"saleId":")" U1 R"(","force":true})"); },
         {{"force", "unknown_member"}}},
        {"pairing code alphabet and terminal name",
         [] {
             return issuesOf<PairingRequest>(R"({"code":"ABCD-EFGI","name":"   ","kind":"till"})");
         },
         {{"code", "invalid_format"}, {"name", "too_small"}, {"kind", "invalid_enum"}}},
        {"PIN with a blank, short device secret",
         [] {
             // The operator code has two digits where at least three are needed, and the blank in
             // the PIN is not removed.
             return issuesOf<LoginRequest>(
                 R"({"deviceId":")" U1
                 R"(","deviceSecret":"short","operatorCode":"12","pin":"12 456"})");
         },
         {{"deviceSecret", "too_small"},
          {"operatorCode", "invalid_format"},
          {"pin", "invalid_format"}}},
        {"a push holds 1 to 500 events",
         [] { return issuesOf<PushRequest>(R"({"events":[]})"); },
         {{"events", "too_small"}}},
        {"wire event type and schema version",
         [] {
             // 2026 is not a leap year, so the time has the right form but a day that does not
             // exist. The payload is an array where an object is needed.
             return issuesOf<PushRequest>(
                 R"({"events":[{"id":")" U1
                 R"(","type":"Sale","schemaVersion":0,"clientTs":"2026-02-29T00:00:00Z","payload":[]}]})");
         },
         {{"events.0.type", "invalid_format"},
          {"events.0.schemaVersion", "too_small"},
          {"events.0.clientTs", "invalid_timestamp"},
          {"events.0.payload", "invalid_type"}}},
        {"refresh status must be authenticated",
         [] {
             // There are no tokens here either, but only the status is reported, since an answer
             // without tokens is valid by itself.
             return issuesOf<RefreshAnswer>(R"({"status":"mfa_required","user":{"id":")" U1
                                            R"(","name":"A","email":"a@b","mfaEnabled":true}})");
         },
         {{"status", "invalid_value"}}},
        {"pull cursor is never null",
         [] { return issuesOf<PullAnswer>(R"({"changes":[],"nextCursor":null,"hasMore":false})"); },
         {{"nextCursor", "invalid_type"}}},
        {"not an object at all",
         [] { return AuthTokens::fromJson(QJsonValue(QJsonArray{})).error(); },
         {{"", "invalid_type"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message on the right runs only when the comparison fails, so reading the document a
        // second time costs nothing otherwise.
        EXPECT_EQ(c.issues().issues, c.expected) << c.issues().summary().toStdString();
    }
}

// A push answer is read result by result: an entry that does not read is left out, and a
// rejection code this terminal does not know is kept as the server wrote it.
TEST(WireRecords, APushAnswerKeepsEveryResultThatReads) {
    const auto answer =
        PushAnswer::fromJson(parse(R"({"accepted":[],"duplicates":["nope"],"rejected":[{"id":")" U1
                                   R"(","code":"NETWORK","message":"x"}]})"));
    // Stops here on a refused answer, as the lines below use its value.
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->duplicates.isEmpty());
    // Must hold before front() is called, which is undefined on an empty list.
    ASSERT_EQ(answer->rejected.size(), 1);
    EXPECT_EQ(answer->rejected.front().code, QStringLiteral("NETWORK"));
}

// Normalising happens in fromJson, so the record already holds the clean values and toJson only
// writes them out.
TEST(WireRecords, RequestsAreNormalisedBeforeSending) {
    const auto pairing = PairingRequest::fromJson(
        parse(R"({"code":"  ab2c3d4e ","name":" Caixa 1 ","kind":"pdv","platform":" web "})"));
    ASSERT_TRUE(pairing) << pairing.error().summary().toStdString();
    // The blanks are gone and the code is in capitals, but no hyphen is added to a code typed
    // without one.
    EXPECT_EQ(pairing->toJson(),
              parse(R"({"code":"AB2C3D4E","name":"Caixa 1","kind":"pdv","platform":"web"})"));

    const auto login = LoginRequest::fromJson(parse(
        R"({"deviceId":")" U1
        R"(","deviceSecret":"0123456789abcdef0123456789abcdef","operatorCode":" 0042 ","pin":"000000"})"));
    ASSERT_TRUE(login);
    // The zeros in front are part of the code and have to survive.
    EXPECT_EQ(login->operatorCode, QStringLiteral("0042"));
}

TEST(WireRecords, OpenObjectsDropUnknownMembersAndFillWhatIsMissing) {
    // Unknown members of open answers and unknown permission strings are accepted.
    const auto info = StoreInfo::fromJson(
        parse(QByteArray(kStoreInfo).replace("\"code\"", R"("extra":{"a":1},"code")")));
    ASSERT_TRUE(info);
    // Equal to the untouched sample, so the unknown member was accepted when reading and is not
    // written again.
    EXPECT_EQ(info->toJson(), parse(kStoreInfo));
    EXPECT_TRUE(OperatorInfo::fromJson(parse(kOperator))->hasPermission(u"reports:view"));

    // A refresh answer without tokens ends the session, but is itself valid.
    const auto refresh =
        RefreshAnswer::fromJson(parse(R"({"status":"authenticated","user":{"id":")" U1
                                      R"(","name":"A","email":null,"mfaEnabled":false}})"));
    ASSERT_TRUE(refresh);
    // Callers have to check for tokens before using them, since a valid answer may come without.
    EXPECT_FALSE(refresh->tokens);

    // Defaults: discounts, change, fiscal origin/CFOP/CEST, and a product without a price.
    const auto item =
        SaleItem::fromJson(parse(QByteArray(kSaleItem).replace("\"discountCents\":0,", "")));
    ASSERT_TRUE(item);
    // The default is written out, so the other side gets the 0 and does not have to know the rule.
    EXPECT_EQ(item->toJson().value(u"discountCents"), QJsonValue(0));
    // Takes out three fiscal members at once; ncm, csosn and cst stay, so the rule about csosn and
    // cst is still met.
    auto product =
        parse(QByteArray(kProduct).replace(R"("cest":null,"origin":0,"cfop":"5102",)", ""));
    product.remove(u"price");
    const auto parsed = Product::fromJson(product);
    ASSERT_TRUE(parsed) << parsed.error().summary().toStdString();
    // The value was removed from the document above, so this 5102 is the default and not the
    // sample's own.
    EXPECT_EQ(parsed->fiscal.cfop, QStringLiteral("5102"));
    EXPECT_EQ(parsed->fiscal.cest, std::nullopt);
    EXPECT_EQ(parsed->price, std::nullopt);
    // A price that was absent when reading is written as null: the member itself is there in the
    // output.
    EXPECT_EQ(parsed->toJson().value(u"price"), QJsonValue(QJsonValue::Null));

    // The defaults have to pass the checks that settings from the server pass, or they could not
    // be read back once written.
    EXPECT_EQ(StoreSettings::fromJson(StoreSettings::defaults().toJson()),
              StoreSettings::defaults());
    // In cents, so this is R$ 1.000,00.
    EXPECT_EQ(StoreSettings::defaults().values.cash.withdrawalAlertCents, 100'000);
}

// The type name picks the record that checks the payload. What comes back is that record written
// out again, so it is the normalised form and not the text that was given.
TEST(WireRecords, EventPayloadsAreValidatedByTypeAndStoredNormalised) {
    const auto sale = normalizeEventPayload(
        u"sale.completed",
        parse(QByteArray(R"({"id":")" U1 R"(","cashSessionId":")" U2 R"(","items":[)") + kSaleItem +
              R"(],"totalCents":1500,"payments":[{"method":"pix","amountCents":1500}],
              "customerCpf":"111.444.777-35","fiscalMode":"normal","completedAt":")" TS R"("})"));
    ASSERT_TRUE(sale) << sale.error().summary().toStdString();
    // Given as 111.444.777-35; only the digits are kept.
    EXPECT_EQ(sale->value(u"customerCpf"), QJsonValue(QStringLiteral("11144477735")));
    EXPECT_EQ(sale->value(u"discountCents"), QJsonValue(0));
    // Defaults are filled in nested records too: the payment was given without any change.
    EXPECT_EQ(sale->value(u"payments").toArray().at(0).toObject().value(u"changeCents"),
              QJsonValue(0));

    // Leaves out offlineSince. Null would be accepted, as in the sample above, but the member has
    // to be there.
    const auto heartbeat = normalizeEventPayload(u"device.heartbeat",
                                                 parse(R"({"appVersion":"1","pendingEvents":0})"));
    ASSERT_FALSE(heartbeat);
    EXPECT_TRUE(
        hasIssue(heartbeat.error(), QStringLiteral("offlineSince"), QStringLiteral("required")));

    // For a type that is not known no payload can be checked, so the issue is placed on "type",
    // which belongs to the event around the payload.
    const auto unknown = normalizeEventPayload(u"sale.refunded", {});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(hasIssue(unknown.error(), QStringLiteral("type"), QStringLiteral("invalid_enum")));
}
