/*
 * Tests the models behind the sale dialogs and the discount flow without any window: catalogue
 * search and price check, discount, and customer CPF. The catalogue tests run on a real store over
 * a temporary database, wrapped so that chosen answers can be held back; they type or press keys,
 * wait until the model is idle and then read its rows, messages and highlight. The other tests
 * need no waiting: they fill a model, submit, and look at the answer or the error. The discount
 * flow takes such an answer and gives back a changed cart or a request for approval.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <memory>

#include "catalog/CatalogDialogModel.h"
#include "catalog/CatalogStore.h"
#include "core/NextSignal.h"
#include "core/Timestamp.h"
#include "e2e/SampleCatalog.h"
#include "sales/CustomerDialogModel.h"
#include "sales/DiscountDialogModel.h"
#include "sales/DiscountFlow.h"
#include "storage/LocalDatabase.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/RecordingLogger.h"

using namespace trelva;
using namespace trelva::sales;
using trelva::testing::await;
using trelva::testing::eventually;
using trelva::testing::SampleCatalog;

namespace {

// The real catalogue, whose search answers for chosen queries are held back until released:
// a late answer, as from a slow search overtaken by the next keystroke.
class HeldQueries final : public catalog::CatalogQueries {
    Q_OBJECT

public:
    HeldQueries(catalog::CatalogStore& store, core::Logger& logger)
        : CatalogQueries(logger), m_store(store) {}

    // Must be called before the query is typed. A release does not clear the set, so a later
    // search for the same text waits again.
    void hold(const QString& query) { m_held.insert(query); }
    // Wakes the searches waiting at this moment; a signal is not kept for one that comes later.
    void release() { Q_EMIT released(); }

    // Runs the real search first and holds only its finished answer, so a late answer carries what
    // the store found at the time of asking. The query comes by value, since the coroutine still
    // reads it after the first await.
    QCoro::Task<QList<catalog::CatalogHit>> search(QString query, int limit) override {
        auto hits = co_await m_store.search(query, limit);
        if (m_held.contains(query)) {
            co_await core::nextSignal(this, &HeldQueries::released);
        }
        co_return hits;
    }
    QCoro::Task<std::optional<catalog::CatalogHit>> lookupCode(QString code) override {
        return m_store.lookupCode(std::move(code));
    }
    QCoro::Task<std::optional<catalog::CatalogHit>> lookupScaleCode(qint64 scaleCode) override {
        return m_store.lookupScaleCode(scaleCode);
    }
    QCoro::Task<qsizetype> productCount() override { return m_store.productCount(); }

Q_SIGNALS:
    // A signal needs the moc output, which the include at the end of the file brings in for a
    // class declared in a source file.
    void released();

private:
    catalog::CatalogStore& m_store;
    QSet<QString> m_held;
};

// Starts with an empty database in a folder of its own; seed fills it, and a test that skips seed
// sees a catalogue never synchronised.
class CatalogDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<storage::LocalDatabase> openDatabase() {
        storage::LocalDatabaseOptions options;
        options.folder = m_dir.path();
        return std::make_unique<storage::LocalDatabase>(m_timers, options);
    }
    void seed() { await(m_db->applyPull(SampleCatalog::changes(), SampleCatalog::kCursor)); }
    // Opens the dialog and waits for its first answers.
    void open(const QString& mode, const QString& initialQuery = {}) {
        m_model.setCatalog(&m_queries);
        m_model.setMode(mode);
        m_model.open(initialQuery);
        settle();
    }
    // An ASSERT in a helper ends only the helper, so after a timeout the test still goes on to its
    // own checks.
    void settle() {
        ASSERT_TRUE(eventually([this] { return m_model.idle(); }));
    }
    // Sets each beginning of the text in turn without waiting, as fast typing would: arroz gives
    // a, ar, arr, arro, arroz.
    void type(const QString& text) {
        for (qsizetype i = 1; i <= text.size(); ++i) {
            m_model.setQuery(text.left(i));
        }
    }
    QStringList names(const QList<catalog::CatalogHit>& hits) {
        QStringList list;
        for (const auto& hit : hits) {
            list.append(hit.product.name);
        }
        return list;
    }

    // The order matters: members are built from top to bottom, so openDatabase finds the folder
    // and timers ready, and the store finds the database. They go in reverse, so the model is gone
    // before the queries it points to.
    QTemporaryDir m_dir;
    core::FakeTimers m_timers;
    core::FakeClock m_clock{*core::parseIsoUtc(QStringLiteral("2026-06-15T12:00:00.000Z"))};
    std::unique_ptr<storage::LocalDatabase> m_db = openDatabase();
    core::RecordingLogger m_logger;
    catalog::CatalogStore m_catalog{*m_db, m_clock, m_logger,
                                    [] { return SampleCatalog::kStoreId; }};
    HeldQueries m_queries{m_catalog, m_logger};
    catalog::CatalogDialogModel m_model;
};

}  // namespace

TEST_F(CatalogDialogTest, OnlyTheLatestQueryIsAppliedWhenAnEarlierAnswerArrivesLate) {
    seed();
    open(QStringLiteral("search"));
    m_queries.hold(QStringLiteral("arro"));  // also finds "Vaso de Barro"
    type(QStringLiteral("arroz"));
    // All eight hits are in while the answer for arro is still held, so the model does not wait
    // for it. The release then brings that older answer last, when it must change nothing.
    ASSERT_TRUE(eventually([this] { return m_model.hits().size() == 8; }));
    m_queries.release();
    settle();

    const auto expected = await(m_catalog.search(QStringLiteral("arroz")));
    EXPECT_EQ(names(m_model.hits()), names(expected));
    EXPECT_FALSE(names(m_model.hits()).contains(QStringLiteral("Vaso de Barro")));
    EXPECT_EQ(m_model.highlightedIndex(), 0);
    EXPECT_EQ(m_model.detail().value("name").toString(), expected.first().product.name);
}

TEST_F(CatalogDialogTest, AnUnsynchronisedCatalogueSaysSoInBothModes) {
    const QString notSynced = QStringLiteral(
        "O catálogo ainda não foi sincronizado neste caixa. Conecte-se à internet uma vez para "
        "baixá-lo.");
    // Nothing is seeded here. The same model is opened once per mode, and the missing catalogue
    // must be named both times, not reported as a product that was not found.
    for (const auto* mode : {"search", "price"}) {
        open(QString::fromLatin1(mode), QStringLiteral("arroz"));
        EXPECT_TRUE(m_model.notSynced()) << mode;
        EXPECT_EQ(m_model.message(), notSynced) << mode;
        EXPECT_TRUE(m_model.results().isEmpty()) << mode;
    }
}

TEST_F(CatalogDialogTest, SearchMessagesAndRowsAfterTheAnswer) {
    seed();
    open(QStringLiteral("search"), QStringLiteral("cachaça"));
    ASSERT_EQ(m_model.results().size(), 1);
    const auto row = m_model.results().first().toMap();
    EXPECT_EQ(row.value("name").toString(), QStringLiteral("Cachaça Ouro · Dose 50 ml"));
    EXPECT_EQ(row.value("sku").toString(), QStringLiteral("DOSE-CACH"));
    EXPECT_EQ(row.value("price").toString(), QStringLiteral("R$ 8,00"));
    EXPECT_EQ(m_model.message(), QString());

    m_model.setQuery(QStringLiteral("tijolo"));
    settle();
    EXPECT_EQ(m_model.message(), QStringLiteral("Nenhum produto encontrado."));
    EXPECT_TRUE(m_model.detail().isEmpty());

    m_model.setQuery(QStringLiteral("  "));
    settle();
    EXPECT_EQ(m_model.message(), QString());  // nothing asked, nothing missing
}

TEST_F(CatalogDialogTest, KeysMoveTheHighlightClampedToTheList) {
    seed();
    open(QStringLiteral("search"), QStringLiteral("arroz"));
    ASSERT_EQ(m_model.hits().size(), 8);
    struct Step {
        int key;
        int expected;
        bool used = true;
    };
    // Eight rows give indexes 0 to 7, and a page moves by 5: Down to 1, PageDown to 6, then 11 is
    // cut to 7; later PageUp goes to 2 and, from -3, to 0. A key that meets the end still counts
    // as used, while Left and letters are left to the field.
    const Step steps[] = {
        {Qt::Key_Up, 0},   {Qt::Key_Down, 1},        {Qt::Key_PageDown, 6}, {Qt::Key_PageDown, 7},
        {Qt::Key_Down, 7}, {Qt::Key_PageUp, 2},      {Qt::Key_PageUp, 0},   {Qt::Key_End, 7},
        {Qt::Key_Home, 0}, {Qt::Key_Left, 0, false}, {Qt::Key_A, 0, false},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(m_model.handleKey(step.key), step.used) << step.key;
        EXPECT_EQ(m_model.highlightedIndex(), step.expected) << step.key;
    }
    EXPECT_EQ(m_model.detail().value("name").toString(), m_model.hits().first().product.name);

    // Without results Home and End belong to the field's caret.
    m_model.setQuery(QStringLiteral("tijolo"));
    settle();
    EXPECT_FALSE(m_model.handleKey(Qt::Key_Home));
    EXPECT_FALSE(m_model.handleKey(Qt::Key_End));
}

TEST_F(CatalogDialogTest, EnterPicksTheHighlightedProduct) {
    seed();
    open(QStringLiteral("search"), QStringLiteral("arroz"));
    m_model.handleKey(Qt::Key_Down);
    m_model.handleKey(Qt::Key_Down);
    const QString third = m_model.hits().at(2).product.name;
    int picks = 0;
    QObject::connect(&m_model, &catalog::CatalogDialogModel::productPicked, [&] { ++picks; });
    EXPECT_TRUE(m_model.handleKey(Qt::Key_Return));
    // The pick may come after handleKey has returned, so the count is read only once the model is
    // idle.
    settle();
    ASSERT_EQ(picks, 1);
    EXPECT_EQ(m_model.picked()->product.name, third);

    // A blank query picks nothing.
    m_model.setQuery(QString());
    settle();
    m_model.submit();
    settle();
    EXPECT_EQ(picks, 1);
}

TEST_F(CatalogDialogTest, PriceModeLooksUpShowsTheDetailAndEmptiesTheQuery) {
    seed();
    open(QStringLiteral("price"));
    EXPECT_FALSE(m_model.notSynced());
    // Fields left out stay empty. An empty pack or packTotal is checked as empty, while an empty
    // subtitle only means that it is not checked.
    struct Case {
        QString typed;
        QString name;  // empty: not found
        QString unitPrice = {};
        QString origin = {};
        QString pack = {};
        QString packTotal = {};
        QString subtitle = {};
    };
    // The pack code of the beer finds the single unit at R$ 4,50 and adds the pack: 6 times 4,50
    // is 27,00. The rice has a price of the store and the others found have the general one, so
    // both origins occur.
    const Case cases[] = {
        {SampleCatalog::kBeerDun, "Cerveja Pilsen Lata 350ml", "R$ 4,50",
         "Preço geral da lista padrão",
         "Embalagem com 6 unidades (código " + SampleCatalog::kBeerDun + ")",
         "Total da embalagem (6 un): R$ 27,00", "Serra Azul · Bebidas · UN"},
        {SampleCatalog::kRiceEan, "Arroz Branco 5kg", "R$ 13,00", "Preço da loja"},
        // A name instead of a code: the first word match.
        {QStringLiteral("vaso"), "Vaso de Barro", "R$ 39,90", "Preço geral da lista padrão"},
        {QStringLiteral("7890000000000"), {}},
    };
    for (const auto& c : cases) {
        m_model.setQuery(c.typed);
        EXPECT_TRUE(m_model.handleKey(Qt::Key_Enter));
        // Checked before settle: the field is emptied at once, not when the answer arrives, so
        // that the next code does not run into this one.
        EXPECT_EQ(m_model.query(), QString()) << "emptied for the next code";
        settle();
        const auto detail = m_model.detail();
        EXPECT_EQ(detail.value("name").toString(), c.name) << c.typed.toStdString();
        if (c.name.isEmpty()) {
            EXPECT_EQ(m_model.message(), QStringLiteral("Produto não encontrado neste catálogo."));
            continue;
        }
        EXPECT_EQ(m_model.message(), QString());
        EXPECT_EQ(detail.value("unitPrice").toString(), c.unitPrice);
        EXPECT_EQ(detail.value("priceOrigin").toString(), c.origin);
        EXPECT_EQ(detail.value("pack").toString(), c.pack);
        EXPECT_EQ(detail.value("packTotal").toString(), c.packTotal);
        if (!c.subtitle.isEmpty()) {
            EXPECT_EQ(detail.value("subtitle").toString(), c.subtitle);
            EXPECT_EQ(detail.value("codes").toString(),
                      SampleCatalog::kBeerEan + " · " + SampleCatalog::kBeerDun);
        }
    }
    // Arrows are the field's in price mode.
    EXPECT_FALSE(m_model.handleKey(Qt::Key_Down));
}

TEST(DiscountDialog, SubmitGivesBackADiscountNoneOrAnError) {
    // An answer left out with no error means that the discount is removed; with an error it means
    // that nothing is answered.
    struct Case {
        const char* name;
        QString kind;
        qint64 amountCents = 0;
        QString percent = {};
        std::optional<SaleDiscount> answer = {};
        QString error = {};
    };
    const QString invalid = QStringLiteral("Percentual inválido. Use de 0,01 a 100.");
    const QString tooLarge = QStringLiteral("O desconto não pode passar do subtotal.");
    // Percentages are kept in hundredths of a percent: 12,5 becomes 1250 and 100 becomes 10000.
    // The text 0 is refused, but an empty text removes the discount, as does an amount of 0. The
    // subtotal is 5000, so 5000 still passes and 5001 does not.
    const Case cases[] = {
        {"percent zero is refused", "percent", 0, "0", {}, invalid},
        {"percent empty removes", "percent", 0, ""},
        {"percent with decimals", "percent", 0, "12,5", PercentDiscount{1250}},
        {"percent hundred", "percent", 0, "100", PercentDiscount{10000}},
        {"percent above hundred", "percent", 0, "100,01", {}, invalid},
        {"amount zero removes", "amount", 0},
        {"amount above the subtotal", "amount", 5001, {}, {}, tooLarge},
        {"amount exactly the subtotal", "amount", 5000, {}, AmountDiscount{5000}},
        {"amount below", "amount", 1, {}, AmountDiscount{1}},
    };
    for (const auto& c : cases) {
        DiscountDialogModel model;
        model.start(std::nullopt, 5000);
        int answers = 0;
        QObject::connect(&model, &DiscountDialogModel::answered, [&] { ++answers; });
        model.setKind(c.kind);
        model.setAmountCents(c.amountCents);
        model.setPercentText(c.percent);
        model.submit();
        EXPECT_EQ(model.errorText(), c.error) << c.name;
        // An error and an answer exclude each other: a refused submit must not signal.
        EXPECT_EQ(answers, c.error.isEmpty() ? 1 : 0) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(model.answer(), c.answer) << c.name;
        }
    }
}

TEST(DiscountDialog, StartsFromTheCurrentDiscountAndEditingClearsTheError) {
    DiscountDialogModel model;
    model.start(PercentDiscount{1250}, 10000);
    EXPECT_EQ(model.kind(), QStringLiteral("percent"));
    EXPECT_EQ(model.percentText(), QStringLiteral("12,5"));
    EXPECT_EQ(model.subtotalLine(), QStringLiteral("Total a pagar: R$ 100,00"));
    model.setPercentText(QStringLiteral("0"));
    model.submit();
    EXPECT_FALSE(model.errorText().isEmpty());
    // Also shows how typed text is cleaned: the leading 0 and the letter go, and the third decimal
    // is cut, leaving 12,34.
    model.setPercentText(QStringLiteral("0a12,345"));
    EXPECT_EQ(model.errorText(), QString());
    EXPECT_EQ(model.percentText(), QStringLiteral("12,34"));

    model.start(AmountDiscount{700}, 10000);
    EXPECT_EQ(model.kind(), QStringLiteral("amount"));
    EXPECT_EQ(model.amountCents(), 700);
    model.start(std::nullopt, 10000);
    EXPECT_EQ(model.kind(), QStringLiteral("amount"));
    EXPECT_EQ(model.amountCents(), 0);
    EXPECT_EQ(model.percentText(), QString());
}

namespace {

// One line with quantity 1, so the subtotal equals unitCents: with 10000, a discount of 10% is R$
// 10,00.
Cart cartOf(qint64 unitCents) {
    CartLine line;
    line.lineId = QStringLiteral("l1");
    line.productId = QStringLiteral("p1");
    line.name = QStringLiteral("Arroz");
    line.quantity = *parseQuantity(u"1");
    line.unitPriceCents = unitCents;
    return addLine({}, line);
}

}  // namespace

TEST(DiscountFlow, AppliesAtOnceOrAsksASupervisor) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const DiscountApproval earlier{QStringLiteral("u0"), QStringLiteral("Ana"), 500};
    // Starts with an approved 5%, to show that a new discount does not take over the old approval.
    const Cart before = setDiscount(cartOf(10000), PercentDiscount{500}, earlier);
    struct Case {
        const char* name;
        std::optional<SaleDiscount> answer;
        DiscountPolicy policy;
        QString notice = {};  // empty: approval asked
        QString detail = {};
    };
    // The limit is in percent and the discount in hundredths of it: 1000 is 10% and just meets a
    // limit of 10, while 1500 goes above. Removing needs no permission, but without it even 1 cent
    // asks for a supervisor.
    const Case cases[] = {
        {"within the limit", PercentDiscount{1000}, {10, true}, "Desconto de R$ 10,00 aplicado."},
        {"removed", std::nullopt, {10, false}, "Desconto removido."},
        {"above the limit",
         PercentDiscount{1500},
         {10, true},
         {},
         "Desconto de 15% acima do limite de 10%: precisa da aprovação de um supervisor."},
        {"fractional limit",
         PercentDiscount{1505},
         {12.5, true},
         {},
         "Desconto de 15,05% acima do limite de 12,5%: precisa da aprovação de um supervisor."},
        {"no permission",
         AmountDiscount{1},
         {10, false},
         {},
         "Você não tem permissão para dar desconto: precisa da aprovação de um supervisor."},
    };
    for (const auto& c : cases) {
        DiscountFlow flow(messages);
        const auto outcome = flow.submit(before, c.answer, c.policy);
        if (!c.notice.isEmpty()) {
            const auto* applied = std::get_if<DiscountFlow::Applied>(&outcome);
            ASSERT_NE(applied, nullptr) << c.name;
            EXPECT_EQ(applied->notice, c.notice) << c.name;
            EXPECT_EQ(applied->cart.discount, c.answer) << c.name;
            EXPECT_EQ(applied->cart.approval, std::nullopt) << "the earlier approval goes";
            EXPECT_FALSE(flow.waiting());
            continue;
        }
        const auto* needed = std::get_if<DiscountFlow::ApprovalNeeded>(&outcome);
        ASSERT_NE(needed, nullptr) << c.name;
        EXPECT_EQ(needed->detail, c.detail) << c.name;
        EXPECT_TRUE(flow.waiting());
    }
}

TEST(DiscountFlow, ApprovalAttachesTheSupervisorAndCancelKeepsThePreviousDiscount) {
    const auto messages = core::MessageCatalog::loadBuiltIn();
    const DiscountApproval earlier{QStringLiteral("u0"), QStringLiteral("Ana"), 500};
    const Cart before = setDiscount(cartOf(10000), PercentDiscount{500}, earlier);
    const DiscountPolicy policy{10, true};

    DiscountFlow flow(messages);
    // The result is dropped, but the flow now keeps the cart and the discount for approve, which
    // is given only the supervisor.
    flow.submit(before, PercentDiscount{1500}, policy);
    const auto approved = flow.approve(QStringLiteral("u9"), QStringLiteral("Bruno"));
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->cart.discount, SaleDiscount(PercentDiscount{1500}));
    // The approval records the approved percentage, 1500, and not the 500 of the earlier one.
    EXPECT_EQ(approved->cart.approval,
              (DiscountApproval{QStringLiteral("u9"), QStringLiteral("Bruno"), 1500}));
    EXPECT_EQ(approved->notice, QStringLiteral("Desconto de R$ 15,00 aplicado."));
    EXPECT_TRUE(checkCart(approved->cart, policy).value().needsApproval == false);
    EXPECT_FALSE(flow.waiting());

    // cancel drops the waiting discount, so the approve below has nothing to apply.
    flow.submit(before, PercentDiscount{2000}, policy);
    flow.cancel();
    EXPECT_FALSE(flow.waiting());
    EXPECT_EQ(flow.approve(QStringLiteral("u9"), QStringLiteral("Bruno")), std::nullopt)
        << "a late approval after cancel changes nothing";
    EXPECT_EQ(before.discount, SaleDiscount(PercentDiscount{500}));
    EXPECT_EQ(before.approval, earlier);
}

TEST(CustomerDialog, AcceptsACpfWithOrWithoutPunctuationOrNone) {
    struct Case {
        QString typed;
        QString shown;
        std::optional<std::optional<QString>> answer;  // outer none: refused
    };
    // An inner none is an accepted blank, so the sale goes without a CPF; std::nullopt empties the
    // outer one and means refused. The check digits of 529982247 are 25, so the number ending in
    // 24 fails, and 1234 is too short, though it is punctuated as typed.
    const Case cases[] = {
        {"529.982.247-25", "529.982.247-25", std::optional<QString>("52998224725")},
        {"52998224725", "529.982.247-25", std::optional<QString>("52998224725")},
        {"", "", std::optional<QString>()},
        {"529.982.247-24", "529.982.247-24", std::nullopt},
        {"1234", "123.4", std::nullopt},
    };
    const auto messages = core::MessageCatalog::loadBuiltIn();
    for (const auto& c : cases) {
        CustomerDialogModel model;
        model.start(std::nullopt);
        int answers = 0;
        QObject::connect(&model, &CustomerDialogModel::answered, [&] { ++answers; });
        model.setCpfText(c.typed);
        EXPECT_EQ(model.cpfText(), c.shown);
        model.submit();
        if (!c.answer) {
            EXPECT_EQ(model.errorText(), QStringLiteral("CPF inválido.")) << c.typed.toStdString();
            EXPECT_EQ(answers, 0);
            // The error must go on the edit itself, not on the next submit.
            model.setCpfText(c.typed + u'1');
            EXPECT_EQ(model.errorText(), QString()) << "editing clears the error";
            continue;
        }
        EXPECT_EQ(answers, 1) << c.typed.toStdString();
        EXPECT_EQ(model.answer(), *c.answer) << c.typed.toStdString();
    }
    EXPECT_EQ(customerNotice(messages, QStringLiteral("52998224725")),
              QStringLiteral("CPF ***.***.***-25 na nota."));
    EXPECT_EQ(customerNotice(messages, std::nullopt), QStringLiteral("Venda sem CPF na nota."));

    CustomerDialogModel model;
    // A CPF kept from before comes as bare digits and is shown with punctuation.
    model.start(QStringLiteral("52998224725"));
    EXPECT_EQ(model.cpfText(), QStringLiteral("529.982.247-25"));
}

#include "SaleDialogsTest.moc"
