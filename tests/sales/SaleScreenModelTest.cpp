/*
 * Runs the sale screen model against a real local database in a temporary folder, filled with a
 * small catalogue, while clock, timers and scale are fakes the tests drive by hand. A test usually
 * types into the scan field, submits, waits until the model is idle, then reads back cart, notice,
 * open dialog and field texts. Lookups finish asynchronously, so checking the cart before that
 * wait would see the state before the scan. Dialog models are handed to the screen as the user
 * interface would do it, started or opened first and applied after their submit. Tests with
 * several cases share one model across them, so each pass first resets the state it depends on.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "StarterData.h"
#include "catalog/CatalogDialogModel.h"
#include "catalog/CatalogStore.h"
#include "catalog/CatalogTestSupport.h"
#include "core/Timestamp.h"
#include "e2e/SampleCatalog.h"
#include "sales/CustomerDialogModel.h"
#include "sales/DiscountDialogModel.h"
#include "sales/SaleScreenModel.h"
#include "sales/ScanInput.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeCheckoutScale.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using namespace trelva::sales;
using trelva::testing::await;
using trelva::testing::eventually;
using trelva::testing::SampleCatalog;

namespace {

const QString kRice = SampleCatalog::kRiceEan;               // Arroz Branco 5kg, R$ 13,00
const QString kBeer = SampleCatalog::kBeerEan;               // Cerveja Pilsen Lata 350ml, R$ 4,50
const QString kBeerPack = SampleCatalog::kBeerDun;           // six cans
const QString kBulkBeans = QStringLiteral("7891000100202");  // sold by weight
const QString kUnpriced = QStringLiteral("7891000100301");

// The sample catalogue plus a product sold by the kilo and one without a price.
QList<QJsonObject> catalogueChanges() {
    using namespace trelva::catalog::testing;
    auto all = SampleCatalog::changes();
    // The second argument of uuidOf must be unique within its kind: 50, 60 and 70 to 75 are taken
    // here, and a repeated number would give two products the same id.
    const QString beans = uuidOf(1, 50);
    all.append(
        change("product", beans,
               productData(beans, QStringLiteral("Feijão a Granel"), QStringLiteral("FEI-KG"),
                           QJsonArray{codeEntry(50, "ean", kBulkBeans)}, true, QJsonValue::Null,
                           QStringLiteral("KG"))));
    // At 899 cents a kilo, 1,5 kg comes to 1348,5 cents, which the side panel test expects rounded
    // up to 1349. The price starts in 2025, before the fake clock's June 2026, so it is in force.
    all.append(change("price", uuidOf(2, 50),
                      priceData(uuidOf(2, 50), beans, uuidOf(3, 1), 899, QJsonValue::Null,
                                "2025-01-01T00:00:00.000Z")));
    // This product gets no price change on purpose. Scanning it finds the product but must end in
    // the refusal for a missing price, not in the search for an unknown code.
    const QString unpriced = uuidOf(1, 60);
    all.append(change("product", unpriced,
                      productData(unpriced, QStringLiteral("Brinde"), QStringLiteral("BRINDE"),
                                  QJsonArray{codeEntry(60, "ean", kUnpriced)})));
    // Weighed goods with the internal codes their scales print, and their neighbours.
    const auto add = [&all](int n, const char* name, const QJsonArray& codes, const char* unit,
                            qint64 cents) {
        // One number n yields the product id, the price id and the SKU, so calls with different n
        // cannot collide with each other.
        const QString id = uuidOf(1, n);
        all.append(change("product", id,
                          productData(id, QString::fromUtf8(name), QStringLiteral("SKU-%1").arg(n),
                                      codes, true, QJsonValue::Null, QString::fromLatin1(unit))));
        all.append(change("price", uuidOf(2, n),
                          priceData(uuidOf(2, n), id, uuidOf(3, 1), cents, QJsonValue::Null,
                                    "2025-01-01T00:00:00.000Z")));
    };
    // The stored code has leading zeros, and labels carry it as 0123, 00123 or 000123 depending on
    // the layout. All of them must reach this product, so codes have to be compared as numbers and
    // not as text.
    add(70, "Queijo Prato", {codeEntry(70, "internal", QStringLiteral("00123"))}, "KG", 4990);
    add(71, "Banana Prata", {codeEntry(71, "internal", QStringLiteral("7"))}, "KG", 599);
    add(72, "Pão Francês Pacote", {codeEntry(72, "internal", QStringLiteral("456"))}, "UN", 899);
    // 88 and the 088 of the next product are the same number once leading zeros are dropped. A
    // label with code 00088 must therefore choose by unit and take the one in KG.
    add(73, "Carvão 3kg", {codeEntry(73, "internal", QStringLiteral("88"))}, "UN", 2200);
    add(74, "Linguiça Toscana", {codeEntry(74, "internal", QStringLiteral("088"))}, "KG", 2990);
    // Its EAN reads as a weight label of product 123 too.
    add(75, "Bolo Caseiro",
        {codeEntry(75, "ean", backoffice::withGtinCheckDigit(QStringLiteral("200123900350")))},
        "UN", 1500);
    return all;
}

// Members are built in the order they are declared and destroyed in reverse, and several take
// references to earlier ones: the model uses queries, clock, timers and logger, the queries use
// the store, and the store uses the database. Reordering them would hand out references to objects
// not yet built.
class SaleScreenModelTest : public ::testing::Test {
protected:
    // The constructor body runs after all members exist, so the catalogue is written with the
    // store and the model already in place. Waiting here means that no test starts on a
    // half-filled database.
    SaleScreenModelTest() { await(m_db->applyPull(catalogueChanges(), SampleCatalog::kCursor)); }

    // Types the text into the scan field one key every gapMs, as the field reports it.
    void typeScan(const QString& text, qint64 gapMs) {
        // The field reports its whole content after each key, so the model sees growing prefixes.
        // Time moves only between keys: 13 digits at 5 ms take 12 gaps, 60 ms, and the clock is
        // left standing at the last key so the caller can measure the quiet time from there.
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (i > 1)
                m_timers.advance(gapMs);
            m_model.editScan(text.left(i));
        }
    }
    // Types the text and presses Enter, then waits for the lookup.
    void enter(const QString& text) {
        m_model.editScan(text);
        m_model.submitScan();
        settle();
    }
    // Searches in the catalogue dialog, picks the first product and hands it to the screen.
    void pickFromSearch(const QString& query) {
        // The dialog starts its own search and lookup, so both results have to be awaited before
        // addPicked may read the choice. An ASSERT that fails leaves only this helper, not the
        // calling test, which then goes on to its own checks.
        catalog::CatalogDialogModel dialog;
        dialog.setCatalog(&m_queries);
        dialog.open(query);
        ASSERT_TRUE(eventually([&] { return dialog.idle() && !dialog.hits().isEmpty(); }));
        dialog.submit();
        ASSERT_TRUE(eventually([&] { return dialog.picked().has_value(); }));
        m_model.addPicked(&dialog);
    }
    void settle() {
        // Idle covers the lookup but not a running weighing: the scale tests call enter while the
        // scale still owes its answer, and this wait must succeed there too.
        ASSERT_TRUE(eventually([this] { return m_model.idle(); }));
    }
    // Gives the quantities as the operator reads them, in cart order, so one comparison checks the
    // number of lines, their order and the decimal comma.
    QStringList quantities() const {
        QStringList list;
        for (const auto& line : m_model.cart().lines)
            list << formatQuantity(line.quantity);
        return list;
    }

    // Declared before the database so that it is destroyed after it; the folder must still exist
    // while the database closes.
    QTemporaryDir m_dir;
    core::FakeClock m_clock{*core::parseIsoUtc(QStringLiteral("2026-06-15T12:00:00.000Z"))};
    core::FakeTimers m_timers{&m_clock};
    std::unique_ptr<storage::LocalDatabase> m_db = [this] {
        storage::LocalDatabaseOptions options;
        options.folder = m_dir.path();
        return std::make_unique<storage::LocalDatabase>(m_timers, options);
    }();
    core::RecordingLogger m_logger;
    catalog::CatalogStore m_catalog{*m_db, m_clock, m_logger,
                                    [] { return SampleCatalog::kStoreId; }};
    catalog::StoreCatalogQueries m_queries{m_catalog, m_logger};
    // The model gets a function that reads this member, not a copy of the value, so a change made
    // during a test counts the next time the model asks for the limit.
    double m_discountLimit = 10;
    SaleScreenModel m_model{m_queries, m_clock, m_timers, [this] { return m_discountLimit; },
                            m_logger};
};

// F10, F9 and F12 pressed right after a scan act once its item is in the cart: the sale paid is
// the one on the screen, and a drawer is not closed nor an operator switched over an item.
TEST_F(SaleScreenModelTest, KeysThatDecideOnTheCartWaitForTheScanOnItsWay) {
    struct Case {
        const char* key;
        int payments;
        int closings;
        int logouts;
        QString notice;  // the last one shown
    };
    // Acting at once on the still empty cart would give other results: pay would complain about a
    // missing item, while closeCash and switchOperator would go through. The expected values
    // therefore hold only if the key waits until the beer is in the cart.
    const Case cases[] = {
        {"pay", 1, 0, 0, QStringLiteral("Cerveja Pilsen Lata 350ml adicionado.")},
        {"closeCash", 0, 0, 0,
         QStringLiteral("Conclua ou cancele a venda antes de fechar o caixa.")},
        {"switchOperator", 0, 0, 0,
         QStringLiteral("Conclua ou cancele a venda antes de trocar de operador.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        m_model.setCart({});
        QSignalSpy payments(&m_model, &SaleScreenModel::paymentRequested);
        QSignalSpy closings(&m_model, &SaleScreenModel::closingRequested);
        QSignalSpy logouts(&m_model, &SaleScreenModel::logoutRequested);
        m_model.editScan(kBeer);
        m_model.submitScan();
        // Guards the test itself: if the lookup were already finished here, the key would have
        // nothing to wait for and the case would prove nothing.
        ASSERT_FALSE(m_model.idle());
        m_model.functionKey(QString::fromLatin1(c.key));
        EXPECT_EQ(payments.count() + closings.count() + logouts.count(), 0) << "not yet";
        settle();
        EXPECT_EQ(m_model.cart().lines.size(), 1);
        EXPECT_EQ(payments.count(), c.payments);
        EXPECT_EQ(closings.count(), c.closings);
        EXPECT_EQ(logouts.count(), c.logouts);
        EXPECT_EQ(m_model.notice(), c.notice);
    }
}

TEST_F(SaleScreenModelTest, ScanFieldSubmitsByTheirRhythmOnlyForScanners) {
    struct Case {
        const char* what;
        qint64 gapMs;
        int linesAfterQuiet;
    };
    const Case cases[] = {
        {"a scanner, 5 ms apart", 5, 1},
        {"a person, 150 ms apart", 150, 0},
    };
    for (const auto& c : cases) {
        m_model.setCart({});
        typeScan(kRice, c.gapMs);
        // Stops one millisecond short of the quiet time, and the single step further down crosses
        // it. The pair pins the limit exactly, where one long jump would also accept a submit that
        // comes too early.
        m_timers.advance(ScannerBurstDetector::kQuietTimeMs - 1);
        settle();
        EXPECT_TRUE(m_model.cart().isEmpty()) << c.what << ": not before the quiet time";
        m_timers.advance(1);
        settle();
        EXPECT_EQ(m_model.cart().lines.size(), c.linesAfterQuiet) << c.what;
        // Slow typing must not be sent by the timer even after the quiet time, as a person may
        // still be correcting the code. The text stays until Enter, which then adds the line as a
        // scanner would.
        if (c.linesAfterQuiet == 0) {
            EXPECT_EQ(m_model.scanText(), kRice) << c.what << ": waits for Enter";
            m_model.submitScan();
            settle();
            EXPECT_EQ(m_model.cart().lines.size(), 1) << c.what;
        }
        EXPECT_EQ(m_model.scanText(), QString()) << c.what;
    }
}

// Were the timer left running from the twelfth digit, it would fire 80 ms after that key, only 20
// ms after the thirteenth. The empty cart at 79 ms and the line at 80 ms show that the wait is
// counted from the last key.
TEST_F(SaleScreenModelTest, EveryKeystrokeReArmsTheSingleAutoSubmit) {
    typeScan(kRice.left(12), 5);
    m_timers.advance(60);
    m_model.editScan(kRice);  // the thirteenth digit, 60 ms later: still one burst
    m_timers.advance(79);
    settle();
    EXPECT_TRUE(m_model.cart().isEmpty());
    m_timers.advance(1);
    settle();
    EXPECT_EQ(m_model.cart().lines.size(), 1);
}

// The return value tells whether Tab was used up as a submit. A word such as arroz is left alone,
// so a half-typed search is not sent by accident.
TEST_F(SaleScreenModelTest, TabSubmitsOnlyABarcode) {
    m_model.editScan(QStringLiteral("arroz"));
    EXPECT_FALSE(m_model.tabInScan());
    m_model.editScan(kRice);
    EXPECT_TRUE(m_model.tabInScan());
    settle();
    EXPECT_EQ(m_model.cart().lines.size(), 1);
}

TEST_F(SaleScreenModelTest, SubmittedTextsAndTheirOutcomes) {
    struct Case {
        QStringList typed;  // each submitted with Enter
        QStringList quantities;
        QString notice;
        QString scanText;      // what the field holds afterwards
        QString quantityText;  // the quantity field afterwards
    };
    // Accepted input empties the field, while refused input stays there whole, multiplier
    // included, to be corrected. A multiplier without a code moves into the quantity field, waits
    // for the next code and falls back to 1 once used. A pack counts its units: 2 packs of 6 give
    // 12. The maximum applies after that multiplication, so 16667 packs make 100002 units and are
    // refused, while 16666 make 99996 and pass.
    const Case cases[] = {
        {{""}, {}, "", "", "1"},  // first: nothing noticed before
        {{kRice}, {"1"}, "Arroz Branco 5kg adicionado.", "", "1"},
        {{"3*"}, {}, "Quantidade 3: leia o código.", "", "3"},
        {{"3*", kRice}, {"3"}, "Arroz Branco 5kg adicionado.", "", "1"},
        {{"2*" + kBeerPack}, {"12"}, "Cerveja Pilsen Lata 350ml adicionado.", "", "1"},
        {{"0,5*" + kBulkBeans}, {"0,5"}, "Feijão a Granel adicionado.", "", "1"},
        {{"0,5*" + kBeer},
         {},
         "Este produto só pode ser vendido em quantidade inteira.",
         "0,5*" + kBeer,
         "1"},
        {{"x*" + kBeer},
         {},
         "Multiplicador inválido. Use, por exemplo, 3*código (número maior que zero, até 3 "
         "casas).",
         "x*" + kBeer,
         "1"},
        {{kUnpriced}, {}, "Produto sem preço vigente: não pode ser vendido.", kUnpriced, "1"},
        {{"16667*" + kBeerPack},
         {},
         "Quantidade acima do máximo de 100.000 unidades por item.",
         "16667*" + kBeerPack,
         "1"},
        {{"16666*" + kBeerPack}, {"99996"}, "Cerveja Pilsen Lata 350ml adicionado.", "", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.join(QStringLiteral(" ⏎ ")).toStdString());
        m_model.setCart({});
        // Puts back what an earlier case may have left behind, such as the 3 from a lone
        // multiplier or a refused code. The notice is not reset, which is why the case expecting
        // an empty one has to come first.
        m_model.editQuantity(QStringLiteral("1"));
        m_model.editScan({});
        m_model.closeDialog();
        for (const auto& typed : c.typed)
            enter(typed);
        EXPECT_EQ(quantities(), c.quantities);
        EXPECT_EQ(m_model.notice(), c.notice);
        EXPECT_EQ(m_model.scanText(), c.scanText);
        EXPECT_EQ(m_model.quantityText(), c.quantityText);
        EXPECT_EQ(m_model.dialog(), QString());
    }
}

TEST_F(SaleScreenModelTest, ScaleLabelsAddTheirWeighedLineOrSayWhyNot) {
    using Value = ScaleLabelLayout::Value;
    // A layout cuts the twelve digits after the leading 2: an optional fixed digit, the product
    // code, then the value at the end. Digits left between code and value are skipped, one of them
    // with 5 code and 5 value digits, none with 6 and 5.
    const auto layout = [](Value value, int code, int digits, std::optional<int> fixed = {}) {
        return ScaleLabelLayout{
            .value = value, .codeDigits = code, .valueDigits = digits, .fixedDigit = fixed};
    };
    // Twelve digits (spaces between the parts for the reader) and their check digit.
    const auto label = [](const char* body) {
        return backoffice::withGtinCheckDigit(QString::fromLatin1(body).remove(u' '));
    };
    // Replaces the right check digit by 9, or by 0 if it already is 9, so the result is wrong
    // whatever digit was computed.
    QString wrongCheckDigit = label("200123000350");
    wrongCheckDigit.back() = wrongCheckDigit.back() == u'9' ? u'0' : u'9';
    struct Case {
        const char* what;
        std::optional<ScaleLabelLayout> layout;
        QString typed;
        QStringList quantities;
        qint64 totalCents;
        QString notice;
    };
    // Amounts round to the nearest cent: 350 g at 4990 a kilo is 1746,5, so 1747. A price label is
    // turned back into the whole gram that gives exactly its price: 1000 at 599 a kilo is 1669 g,
    // as 999,731 rounds to 1000. For 1746 at 4990 there is none, since 349 g gives 1742 and 350 g
    // gives 1747, and so the label is refused rather than charged with another total.
    const Case cases[] = {
        // 2, code, skipped digits, value, check digit
        {"weight, 5-digit code over internal code 00123",
         layout(Value::Weight, 5, 5),
         label("2 00123 0 00350"),
         {"0,35"},
         1747,
         "Queijo Prato adicionado."},
        {"weight, 4-digit code",
         layout(Value::Weight, 4, 6),
         label("2 0123 0 000350"),
         {"0,35"},
         1747,
         "Queijo Prato adicionado."},
        {"price, 6-digit code: R$ 17,47 at R$ 49,90/kg",
         layout(Value::Price, 6, 5),
         label("2 000123 01747"),
         {"0,35"},
         1747,
         "Queijo Prato adicionado."},
        {"price: R$ 10,00 at R$ 5,99/kg",
         layout(Value::Price, 5, 5),
         label("2 00007 0 01000"),
         {"1,669"},
         1000,
         "Banana Prata adicionado."},
        {"weight after the fixed digit 0",
         layout(Value::Weight, 4, 5, 0),
         label("20 0007 0 01250"),
         {"1,25"},
         749,
         "Banana Prata adicionado."},
        {"the product by the kilo, not the one by the unit of the same number",
         layout(Value::Weight, 5, 5),
         label("2 00088 0 00500"),
         {"0,5"},
         1495,
         "Linguiça Toscana adicionado."},
        {"a product's own EAN comes first",
         layout(Value::Weight, 5, 5),
         label("2 00123 9 00350"),
         {"1"},
         1500,
         "Bolo Caseiro adicionado."},
        {"wrong check digit",
         layout(Value::Weight, 5, 5),
         wrongCheckDigit,
         {},
         0,
         "Etiqueta de balança com dígito verificador errado: leia de novo ou digite o peso."},
        {"unknown scale code",
         layout(Value::Weight, 5, 5),
         label("2 00999 0 00350"),
         {},
         0,
         "Etiqueta de balança: nenhum produto com o código 999."},
        {"a product sold by the unit",
         layout(Value::Weight, 5, 5),
         label("2 00456 0 00350"),
         {},
         0,
         "Etiqueta de balança: Pão Francês Pacote não é vendido por quilo."},
        {"zero weight",
         layout(Value::Weight, 5, 5),
         label("2 00123 0 00000"),
         {},
         0,
         "Etiqueta de balança sem peso ou preço: pese o produto de novo."},
        {"a price no whole gram gives",
         layout(Value::Price, 5, 5),
         label("2 00123 0 01746"),
         {},
         0,
         "Etiqueta de balança: o preço R$ 17,46 não corresponde a um peso de Queijo Prato a "
         "R$ 49,90/kg. Digite o peso."},
        {"a multiplier before it",
         layout(Value::Weight, 5, 5),
         "2*" + label("2 00123 0 00350"),
         {},
         0,
         "A etiqueta de balança já traz a quantidade: leia-a sem multiplicador."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_model.setCart({});
        // Clears the notice of the case before, as several cases expect the same text and a
        // leftover would let one pass that said nothing.
        m_model.showNotice({});
        m_model.setScaleLabels(c.layout);
        enter(c.typed);
        EXPECT_EQ(quantities(), c.quantities);
        EXPECT_EQ(cartTotals(m_model.cart()).totalCents, c.totalCents);
        EXPECT_EQ(m_model.notice(), c.notice);
        // A refused label stays in the field for another try.
        EXPECT_EQ(m_model.scanText(), c.quantities.isEmpty() ? c.typed : QString());
        // A refused label explains itself in the notice and must not open the catalogue search,
        // unlike an unknown code. The weight goes straight to the cart line, so the quantity field
        // still reads 1.
        EXPECT_EQ(m_model.dialog(), QString());
        EXPECT_EQ(m_model.quantityText(), QStringLiteral("1"));
    }

    // Without a layout a label is an unknown code, as any other.
    m_model.setCart({});
    // The same digits that gave 0,35 kg above now go through as an ordinary code, which shows that
    // the reading of labels depends on the layout alone and not on the leading 2.
    m_model.setScaleLabels(std::nullopt);
    const QString weighed = label(
        "2"
        "00123"
        "0"
        "00350");
    enter(weighed);
    EXPECT_TRUE(m_model.cart().isEmpty());
    EXPECT_EQ(m_model.dialog(), QStringLiteral("catalog"));
    EXPECT_EQ(m_model.catalogQuery(), weighed);
    m_model.closeDialog();

    // A quantity typed in its field before the label is refused the same way, and kept.
    m_model.setScaleLabels(layout(Value::Weight, 5, 5));
    // The quantity field counts as a multiplier even without a star in the scan text. Applying it
    // would sell 2 times the weighed amount, so the label is refused and the 2 is left for the
    // operator to change.
    m_model.editQuantity(QStringLiteral("2"));
    enter(weighed);
    EXPECT_TRUE(m_model.cart().isEmpty());
    EXPECT_EQ(
        m_model.notice(),
        QStringLiteral("A etiqueta de balança já traz a quantidade: leia-a sem multiplicador."));
    EXPECT_EQ(m_model.quantityText(), QStringLiteral("2"));
}

TEST_F(SaleScreenModelTest, TheQuantityFieldIsMaskedAndRead) {
    // The mask drops leading zeros and cuts after three decimals without rounding: 0012,3456
    // becomes 12,345.
    m_model.editQuantity(QStringLiteral("0012,3456"));
    EXPECT_EQ(m_model.quantityText(), QStringLiteral("12,345"));
    enter(kBulkBeans);
    EXPECT_EQ(quantities(), QStringList{"12,345"});
    // Zero passes the mask, because it may be the start of 0,5, and is refused only when a code is
    // submitted. The code then stays in the field.
    m_model.editQuantity(QStringLiteral("0"));
    enter(kRice);
    EXPECT_EQ(m_model.notice(),
              QStringLiteral("Quantidade inválida. Use um número maior que zero, até 3 casas."));
    EXPECT_EQ(m_model.scanText(), kRice);
}

TEST_F(SaleScreenModelTest, AnUnknownCodeOpensTheSearchWithItAndItsQuantity) {
    const QString unknown = QStringLiteral("7890000000000");
    enter("2*" + unknown);
    EXPECT_EQ(m_model.dialog(), QStringLiteral("catalog"));
    EXPECT_EQ(m_model.catalogMode(), QStringLiteral("search"));
    EXPECT_EQ(m_model.catalogQuery(), unknown);
    // The code has moved on into the search, so the scan field is emptied, unlike after a refusal.
    EXPECT_EQ(m_model.scanText(), QString());
    EXPECT_FALSE(m_model.functionKeysEnabled());

    // The search is made with another word than the unknown code, and the quantity 2 typed before
    // it still applies to the product picked. Losing it on the way through the dialog would sell a
    // single can.
    pickFromSearch(QStringLiteral("cerveja"));
    EXPECT_EQ(quantities(), QStringList{"2"});
    EXPECT_EQ(m_model.dialog(), QString());
}

TEST_F(SaleScreenModelTest, TheFiveHundredAndFirstLineIsRefused) {
    Cart full;
    for (int i = 0; i < SaleScreenModel::kMaxLines; ++i)
        full.lines.append(CartLine{
            .lineId = QString::number(i), .name = "x", .quantity = {1000}, .unitPriceCents = 100});
    // The lines are set directly, which spares 500 lookups, and fill the cart exactly to the limit
    // so that the next scan is the first one refused.
    m_model.setCart(full);
    enter(kRice);
    EXPECT_EQ(m_model.cart().lines.size(), SaleScreenModel::kMaxLines);
    EXPECT_EQ(m_model.notice(),
              QStringLiteral("A venda já tem 500 itens, o máximo de uma venda. Pague esta venda e "
                             "continue em outra."));
    EXPECT_EQ(m_model.scanText(), kRice);
}

TEST_F(SaleScreenModelTest, FunctionKeysByCart) {
    struct Case {
        const char* id;
        bool withItems;
        QString dialog;
        QString notice;
        const char* signal;  // emitted request, "" for none
    };
    const QString payEmpty = QStringLiteral("Adicione ao menos um item para pagar.");
    // Keys that need a sale are tried with and without an item, and so are those that must not
    // leave one open. cashWithdrawal both opens its dialog and emits a request, whereas pay,
    // closeCash and switchOperator only emit.
    const Case cases[] = {
        {"help", false, "help", "", ""},
        {"search", false, "catalog", "", ""},
        {"priceCheck", false, "catalog", "", ""},
        {"cashWithdrawal", false, "movement", "", "movementRequested"},
        {"discount", false, "", payEmpty, ""},
        {"discount", true, "discount", "", ""},
        {"customer", false, "customer", "", ""},
        {"cancelItem", false, "", "Não há item para cancelar.", ""},
        {"cancelItem", true, "cancelItem", "", ""},
        {"closeCash", false, "", "", "closingRequested"},
        {"closeCash", true, "", "Conclua ou cancele a venda antes de fechar o caixa.", ""},
        {"pay", false, "", payEmpty, ""},
        {"pay", true, "", "", "paymentRequested"},
        {"switchOperator", false, "", "", "logoutRequested"},
        {"switchOperator", true, "", "Conclua ou cancele a venda antes de trocar de operador.", ""},
        {"reserved7", true, "", "Disponível nas próximas fatias.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.withItems ? " with items" : " empty"));
        m_model.closeDialog();
        m_model.setCart({});
        m_model.editScan({});
        if (c.withItems)
            enter(kRice);
        m_model.setCart(c.withItems ? m_model.cart() : Cart{});
        const std::pair<const char*, void (SaleScreenModel::*)()> requests[] = {
            {"movementRequested", &SaleScreenModel::movementRequested},
            {"paymentRequested", &SaleScreenModel::paymentRequested},
            {"closingRequested", &SaleScreenModel::closingRequested},
            {"logoutRequested", &SaleScreenModel::logoutRequested},
        };
        // A QSignalSpy can be neither copied nor moved, so the vector holds pointers. The spies
        // are created after the cart is prepared and before the key, so they record only what the
        // key causes.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& [name, signal] : requests)
            spies.push_back(std::make_unique<QSignalSpy>(&m_model, signal));
        // After a case with items the model still shows the notice of the scanned rice. Silence
        // can therefore not be checked by the text, only by the absence of a change signal.
        QSignalSpy notices(&m_model, &SaleScreenModel::noticeChanged);
        m_model.functionKey(QString::fromLatin1(c.id));
        EXPECT_EQ(m_model.dialog(), c.dialog);
        if (!c.notice.isEmpty())
            EXPECT_EQ(m_model.notice(), c.notice);
        else
            EXPECT_EQ(notices.count(), 0);
        // Joins the names of all requests that fired, so a second, unwanted one fails the
        // comparison just as a missing one does. Spies and requests share their index.
        QStringList emitted;
        for (std::size_t i = 0; i < spies.size(); ++i)
            if (!spies[i]->isEmpty())
                emitted << QString::fromLatin1(requests[i].first);
        EXPECT_EQ(emitted.join(','), QString::fromLatin1(c.signal));
    }
}

TEST_F(SaleScreenModelTest, FunctionKeysDoNothingWhileADialogIsOpenOrPaused) {
    m_model.functionKey(QStringLiteral("customer"));
    m_model.functionKey(QStringLiteral("help"));
    EXPECT_EQ(m_model.dialog(), QStringLiteral("customer"));
    m_model.closeDialog();
    m_model.setPaused(true);
    EXPECT_FALSE(m_model.functionKeysEnabled());
    m_model.functionKey(QStringLiteral("pay"));
    // With an empty cart, pay would normally ask for at least one item. No notice at all shows
    // that the key was ignored, not merely refused.
    EXPECT_EQ(m_model.notice(), QString());
    m_model.openShiftSales();
    EXPECT_EQ(m_model.dialog(), QString()) << "Ctrl+H follows the function keys' rule";
    m_model.setPaused(false);
    EXPECT_TRUE(m_model.functionKeysEnabled());
    m_model.openShiftSales();
    EXPECT_EQ(m_model.dialogValue(), sales::SaleScreenModel::Dialog::ShiftSales);
    EXPECT_FALSE(m_model.functionKeysEnabled());
    m_model.functionKey(QStringLiteral("help"));
    EXPECT_EQ(m_model.dialog(), QStringLiteral("shiftSales"));
    m_model.closeDialog();
    EXPECT_TRUE(m_model.functionKeysEnabled());
}

TEST_F(SaleScreenModelTest, SelectionArrowsAndCancellingAnItem) {
    // The can and its pack are the same product but were read from different codes and keep
    // separate lines, three in all. Each new line becomes the selected one, hence index 2.
    for (const auto& code : {kRice, kBeer, kBeerPack})
        enter(code);
    EXPECT_EQ(m_model.selectedIndex(), 2);
    // Pairs of step and expected index. The first stays at 2 and the fourth at 0, because the
    // selection stops at both ends and does not wrap around.
    const int steps[][2] = {{1, 2}, {-1, 1}, {-1, 0}, {-1, 0}, {1, 1}};
    for (const auto& [step, expected] : steps) {
        m_model.moveSelection(step);
        EXPECT_EQ(m_model.selectedIndex(), expected);
    }
    m_model.functionKey(QStringLiteral("cancelItem"));
    // Positions shown to the operator count from 1, so the selected index 1 is item 2.
    EXPECT_EQ(m_model.cancelPosition(), 2);
    EXPECT_EQ(m_model.cancelName(), QStringLiteral("Cerveja Pilsen Lata 350ml"));
    m_model.confirmCancelItem();
    EXPECT_EQ(m_model.notice(), QStringLiteral("Item 2 cancelado."));
    EXPECT_EQ(m_model.cart().lines.size(), 2);
    EXPECT_EQ(m_model.selectedIndex(), 1) << "the last line after a cancellation";
    EXPECT_EQ(m_model.dialog(), QString());
}

TEST_F(SaleScreenModelTest, ItemsTableRows) {
    // One line comes from a scan and one from the search, since their notes differ: the first
    // shows the code read and its pack size, the second the serving and the SKU.
    enter(kBeerPack);
    pickFromSearch(QStringLiteral("cachaça"));

    const auto* items = m_model.items();
    ASSERT_EQ(items->rowCount(), 2);
    const auto row = [&](int r, int role) { return items->data(items->index(r), role).toString(); };
    EXPECT_EQ(row(0, SaleItemsModel::NoteRole), "17891000100117 · embalagem com 6 un");
    EXPECT_EQ(row(0, SaleItemsModel::QuantityRole), "6");
    // The price is that of one can although a pack was scanned; the total follows from the units,
    // 6 times 4,50 is 27,00.
    EXPECT_EQ(row(0, SaleItemsModel::UnitPriceRole), "R$ 4,50");
    EXPECT_EQ(row(0, SaleItemsModel::TotalRole), "R$ 27,00");
    EXPECT_EQ(row(1, SaleItemsModel::NoteRole), "Dose 50 ml · DOSE-CACH");
    EXPECT_EQ(row(1, SaleItemsModel::PositionRole), "2");
}

TEST_F(SaleScreenModelTest, SidePanelTexts) {
    // The count adds up quantities, not lines, and uses the singular for 0 and 1,5 but the plural
    // for 3,5.
    EXPECT_EQ(m_model.summaryText(), QStringLiteral("0 item · desconto R$ 0,00"));
    enter("1,5*" + kBulkBeans);
    EXPECT_EQ(m_model.summaryText(), QStringLiteral("1,5 item · desconto R$ 0,00"));
    enter("2*" + kBeer);
    EXPECT_EQ(m_model.summaryText(), QStringLiteral("3,5 itens · desconto R$ 0,00"));
    // 1,5 kg at 8,99 rounds to 13,49 and two cans add 9,00.
    EXPECT_EQ(m_model.totalText(), QStringLiteral("R$ 22,49"));

    // The opening time is stored in UTC and shown in the zone of the session: 11:05 becomes 08:05
    // in São Paulo, whatever zone the test machine uses.
    m_model.setSession({.cashOpenedBy = QStringLiteral("Ana Souza"),
                        .cashOpenedAtMs = *core::parseIsoUtc("2026-06-15T11:05:00.000Z"),
                        .timeZone = QStringLiteral("America/Sao_Paulo"),
                        .offlineLogin = true});
    EXPECT_EQ(m_model.cashInfoText(), QStringLiteral("Caixa aberto às 08:05 por Ana Souza"));
    EXPECT_TRUE(m_model.offlineLogin());

    m_model.functionKey(QStringLiteral("customer"));
    CustomerDialogModel customer;
    m_model.startCustomer(&customer);
    customer.setCpfText(QStringLiteral("52998224725"));
    customer.submit();
    m_model.applyCustomer(&customer);
    // Only the last two digits of the CPF are shown on the screen.
    EXPECT_EQ(m_model.customerText(), QStringLiteral("CPF na nota: ***.***.***-25"));
    EXPECT_EQ(m_model.dialog(), QString());
}

TEST_F(SaleScreenModelTest, DiscountAboveTheLimitWaitsForTheSupervisor) {
    m_model.setSession({.operatorMayDiscount = true});
    enter(kRice);  // R$ 13,00
    struct Case {
        const char* percent;
        bool approve;
        qint64 discountCents;
        QString dialogAfterAnswer;
    };
    // The cases build on each other and must keep their order. 10% of 1300 is 130 and, being equal
    // to the limit, needs no approval. The cancelled 15% must leave that 130 in place, and the
    // approved one replaces it with 195 instead of adding to it.
    const Case cases[] = {
        {"10", false, 130, ""},
        {"15", false, 130, "approval"},  // cancelled: the earlier discount stays
        {"15", true, 195, "approval"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        m_model.functionKey(QStringLiteral("discount"));
        DiscountDialogModel discount;
        m_model.startDiscount(&discount);
        discount.setKind(QStringLiteral("percent"));
        discount.setPercentText(QString::fromLatin1(c.percent));
        discount.submit();
        // Applying closes the discount dialog, but above the limit it opens the approval in its
        // place and leaves the cart as it is until the supervisor answers.
        m_model.applyDiscount(&discount);
        EXPECT_EQ(m_model.dialog(), c.dialogAfterAnswer);
        if (c.dialogAfterAnswer == QLatin1String("approval")) {
            EXPECT_EQ(
                m_model.approvalDetail(),
                QStringLiteral("Desconto de 15% acima do limite de 10%: precisa da aprovação de "
                               "um supervisor."));
            if (c.approve)
                m_model.approveDiscount(QStringLiteral("sup-1"), QStringLiteral("Bia"));
            else
                m_model.closeDialog();
        }
        EXPECT_EQ(m_model.dialog(), QString());
        EXPECT_EQ(cartTotals(m_model.cart()).discountCents, c.discountCents);
    }
    // The approval stays with the cart, so the sale carries the name of whoever allowed the
    // discount.
    EXPECT_EQ(m_model.cart().approval->name, QStringLiteral("Bia"));
}

TEST_F(SaleScreenModelTest, WeighedProductWaitsForTheScaleThenAddsItsWeightOrSaysWhyNot) {
    using Outcome = ScaleWeighing::Outcome;
    trelva::testing::FakeCheckoutScale scale;
    // The model keeps this address and asks through it on later scans. The fake is local and is
    // destroyed before the fixture's model, so no weighing may be started after the test body.
    m_model.setScale(&scale);
    const struct {
        const char* what;
        ScaleWeighing weighing;
        QStringList quantities;
        QString notice;
        QString scanText;  // afterwards: the code stays for another try
    } cases[] = {
        {"a stable weight", {Outcome::Weighed, 1234}, {"1,234"}, "Feijão a Granel adicionado.", ""},
        {"never stable",
         {Outcome::Unstable, 0},
         {},
         "Balança sem peso estável: coloque Feijão a Granel na balança, aguarde o peso firmar e "
         "leia de novo, ou digite o peso (por exemplo 0,5*).",
         kBulkBeans},
        {"silent",
         {Outcome::Silent, 0},
         {},
         "Balança não responde: verifique se está ligada e conectada, ou digite o peso de Feijão "
         "a Granel (por exemplo 0,5*).",
         kBulkBeans},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_model.setCart({});
        m_model.editScan({});
        // The fake counts requests over all cases, so each one compares with the count before its
        // own scan to prove that exactly one was made.
        const int asked = scale.asked();
        enter(kBulkBeans);
        // The scale is asked only after the lookup has shown a product sold by weight, so its
        // request has to be awaited before an answer can be given.
        ASSERT_TRUE(eventually([&] { return scale.waiting(); }));
        EXPECT_EQ(scale.asked(), asked + 1);
        EXPECT_TRUE(m_model.weighing());
        EXPECT_EQ(m_model.notice(), QStringLiteral("Pesando…"));
        EXPECT_FALSE(m_model.functionKeysEnabled()) << "no payment with the product on the plate";
        EXPECT_TRUE(m_model.cart().isEmpty());

        scale.answer(c.weighing);
        ASSERT_TRUE(eventually([&] { return !m_model.weighing(); }));
        EXPECT_EQ(quantities(), c.quantities);
        EXPECT_EQ(m_model.notice(), c.notice);
        EXPECT_EQ(m_model.scanText(), c.scanText);
        EXPECT_TRUE(m_model.functionKeysEnabled());
    }
}

TEST_F(SaleScreenModelTest, TypedQuantityAndUnitProductsNeverAskTheScale) {
    trelva::testing::FakeCheckoutScale scale;
    m_model.setScale(&scale);
    // The quantity is given in three ways: with the code, as a lone multiplier before it, and in
    // the quantity field. Any of them replaces the weighing. The rice follows to show that the 2
    // was used up and that a unit product is not weighed either.
    enter("0,5*" + kBulkBeans);
    enter(QStringLiteral("0,25*"));
    enter(kBulkBeans);
    m_model.editQuantity(QStringLiteral("2"));
    enter(kBulkBeans);
    enter(kRice);
    EXPECT_EQ(quantities(), (QStringList{"0,5", "0,25", "2", "1"}));
    EXPECT_EQ(scale.asked(), 0);
    EXPECT_FALSE(m_model.weighing());
}

TEST_F(SaleScreenModelTest, EscCancelsTheWeighingAndAScanMeanwhileWaitsInTheField) {
    trelva::testing::FakeCheckoutScale scale;
    m_model.setScale(&scale);
    enter(kBulkBeans);
    ASSERT_TRUE(eventually([&] { return scale.waiting(); }));

    // One product on the plate at a time: the next code stays in the field, untouched.
    enter(kRice);
    EXPECT_EQ(m_model.notice(), QStringLiteral("Aguarde a pesagem ou tecle Esc para cancelá-la."));
    EXPECT_EQ(m_model.scanText(), kRice);

    QSignalSpy focus(&m_model, &SaleScreenModel::scanFocusRequested);
    m_model.cancelWeighing();
    EXPECT_FALSE(m_model.weighing());
    EXPECT_FALSE(scale.waiting()) << "the scale is no longer asked";
    EXPECT_EQ(m_model.notice(), QStringLiteral("Pesagem cancelada."));
    EXPECT_EQ(focus.size(), 1);
    // Lets events still queued by the cancelled weighing run. They must neither add the beans nor
    // write another notice over the cancellation.
    trelva::testing::drainEvents();
    EXPECT_TRUE(m_model.cart().isEmpty());
    EXPECT_EQ(m_model.notice(), QStringLiteral("Pesagem cancelada.")) << "said once";

    // The code waiting in the field goes now, and a new weighing starts clean.
    m_model.submitScan();
    settle();
    enter(kBulkBeans);
    ASSERT_TRUE(eventually([&] { return scale.waiting(); }));
    // Grams become thousandths of a kilo, so 350 reads 0,35. The rice comes first in the cart
    // because it was submitted before this second weighing.
    scale.answer({.outcome = ScaleWeighing::Outcome::Weighed, .grams = 350});
    ASSERT_TRUE(eventually([&] { return !m_model.weighing(); }));
    EXPECT_EQ(quantities(), (QStringList{"1", "0,35"}));
}

TEST_F(SaleScreenModelTest, ScreenGoneWhileWeighingEndsTheWeighing) {
    trelva::testing::FakeCheckoutScale scale;
    // A screen of its own, because the fixture's model cannot be destroyed in the middle of a
    // test. It is driven directly, as enter and settle act on and watch only the fixture's model.
    auto screen = std::make_unique<SaleScreenModel>(
        m_queries, m_clock, m_timers, [] { return 10.0; }, m_logger);
    screen->setScale(&scale);
    screen->editScan(kBulkBeans);
    screen->submitScan();
    ASSERT_TRUE(eventually([&] { return scale.waiting(); }));
    screen.reset();
    // Destroying the screen has to withdraw the request at once; a late answer would otherwise be
    // meant for an object that no longer exists.
    EXPECT_FALSE(scale.waiting());
    trelva::testing::drainEvents();  // the weighing's end finds no screen, and touches none
}

}  // namespace
