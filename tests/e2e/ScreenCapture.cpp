// Renders the terminal's window in a chosen state and saves it as a PNG, so that people (and
// the e2e test) can look at what the operator sees without driving the whole program.
//   trelva-screens <scene> <light|dark> <out.png>
// Scenes: booting, pairing, pairing-error (the form refused), pairing-revoked (with the notice),
// login, login-offline (the offline notice and a refused offline login), sale (the logged-in
// frame), sale-syncing, sale-pending, sale-paused and sale-catchup (the status bar's
// synchronisation items), unsupported, start-failed, dialog, and the supervisor-approval dialog
// over the sale frame: approval (as it opens) and one scene per refusal, each produced by the real
// approval check: approval-invalid, approval-locked, approval-expired, approval-clock,
// approval-no-credential, approval-not-authorized. The records the server refused: sale-rejected
// (two waiting), sale-rejected-one, sale-rejected-seen (all acknowledged), sale-rejected-open (two
// waiting, on the sale screen of an open drawer, whose footer keys and twelve records to send share
// the status bar),
// rejections-dialog (the dialog with waiting and seen ones, opened from the keyboard) and
// rejections-keyboard (the first refusal acknowledged with Enter on "Ciente", then the dialog
// closed with Esc); login-aging (an old record waiting on the login screen). The sale dialogs over
// the sale frame and the sample catalogue: catalog-search (results for "arroz"), catalog-price (a
// six-pack's code looked up), catalog-not-synced (a terminal that never pulled its catalogue),
// discount, customer, cancel-item, help and help-support (after its support report was written).
// The sale screen: sale-screen (empty), sale-screen-items (a pack, a dose, a discount and a CPF,
// logged in offline), sale-screen-label (a scale's weight label of cheese sold by the kilo
// scanned), sale-screen-weighing (that cheese typed by its internal code, the checkout scale on a
// pseudo-terminal not answering yet) and sale-screen-weighed (the scale answered 1,234 kg). The
// cash screens over an open session with a supply and a withdrawal: cash-open, cash-open-error (an
// amount past the largest), movement, movement-approval (a withdrawal past the alert limit),
// closing-movements, closing-count, closing-review (a difference that needs a supervisor),
// closing-approval, closing-done and closing-done-printed (a printer configured: the closing report
// printed by itself, its print action and its outcome). The receipt after a sale over the sale
// frame: receipt-authorised (its NFC-e with the QR code), receipt-contingency, receipt-pending (the
// emission failed), receipt-printer (a printer configured for automatic printing, out of paper),
// receipt-ten (ten lines, whole without scrolling) and receipt-long (fifteen lines, scrolled to its
// end with Page Down). The payment screen over a sale of R$ 87,50: payment (R$ 100,00 in cash with
// the change shown), payment-card (a debit approved by the simulated terminal and the rest to pay),
// payment-pix (the Pix panel with its countdown) and payment-offline (the contingency badge, the
// offline hint and Pix refused); workspace-payment (the workspace's own payment screen in the
// frame, a debit approved, then "Trocar operador" asked for, which changes nothing). More of the
// status bar's synchronisation items: sale-stuck (a sale the server fails on, held back) and
// sale-earlier-pairing (events of an earlier pairing). The countdown of the notes waiting in
// contingency, on the sale screen of an open drawer: sale-contingency (three, the oldest with
// 5 h 12 min left) and sale-contingency-critical (2 h 40 min left, in the critical tone). The
// shift's sales over the sale frame: shift-sales (24 sales, the newest a rejected note with its
// reason, moved through with the arrows) and shift-sales-receipt (Page Down, then Enter: the
// sale's receipt over the list as a copy, with "Voltar"). Exits non-zero when QML reports any
// warning, a scene cannot be set up or the window cannot be grabbed, and when something that must
// fit the window does not (checkFits).
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/AppServices.h"
#include "app/AppShellModel.h"
#include "app/AppStateMachine.h"
#include "app/QuickSetup.h"
#include "app/SupportReportDesk.h"
#include "app/TerminalAccess.h"
#include "cash/CashDesk.h"
#include "cash/CashReportPrinter.h"
#include "cash/CashSessionService.h"
#include "catalog/CatalogDialogModel.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Timers.h"
#include "core/Timestamp.h"
#include "devices/SerialCheckoutScale.h"
#include "domain/EventPayloads.h"
#include "e2e/SampleCatalog.h"
#include "e2e/SampleShiftSales.h"
#include "e2e/SampleTerminal.h"
#include "fiscal/ContingencyDeadlineModel.h"
#include "identity/ClockGuard.h"
#include "identity/DeviceStore.h"
#include "identity/OfflineCredentialVault.h"
#include "sales/PaymentScreenModel.h"
#include "sales/ReceiptDialogModel.h"
#include "sales/ReceiptPrinter.h"
#include "sales/SaleScreenModel.h"
#include "sales/SaleWorkspace.h"
#include "sales/ShiftSalesDialogModel.h"
#include "server/ConnectivityEnvironment.h"
#include "server/NetworkMonitor.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/PtyScale.h"
#include "sync/Outbox.h"
#include "sync/RejectionsModel.h"
#include "sync/SyncStatusBarModel.h"
#include "ui/FunctionKeyDispatcher.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

using namespace trelva;
using trelva::testing::await;

namespace {

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x15110f));
    palette.setColor(QPalette::WindowText, QColor(0xf1e9df));
    return palette;
}

const char* kDialogScene = R"(
import QtQuick
import QtQuick.Layouts
import Trelva.Pdv
ModalDialog {
    title: "Ajuda"
    Text {
        text: "O caixa funciona 100% pelo teclado."
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
    }
}
)";

const char* kApprovalScene = R"(
import QtQuick
import Trelva.Pdv
ApprovalDialog {
    kind: "discount"
    detail: "Desconto de 15% no item acima do limite deste operador (10%)."
}
)";

const char* kSaleScreenScene = R"(
import QtQuick
import Trelva.Pdv
Rectangle {
    anchors.fill: parent
    color: Theme.page
    SaleScreen {
        anchors.fill: parent
        model: sceneSale
    }
}
)";

// Two cans and a pack of six, a dose, a 5 % discount and a CPF.
bool addSceneLines(sales::SaleScreenModel& sale, catalog::CatalogQueries& catalog) {
    using trelva::testing::SampleCatalog;
    for (const auto& code : {SampleCatalog::kBeerEan, SampleCatalog::kBeerDun}) {
        const auto hit = await(catalog.lookupCode(code));
        if (!hit || !sale.addHit(*hit, sales::Quantity{2000})) {
            return false;
        }
    }
    const auto doses = await(catalog.search(QStringLiteral("cachaça"), 1));
    if (doses.isEmpty() || !sale.addHit(doses.first(), std::nullopt)) {
        return false;
    }
    sales::Cart cart = sale.cart();
    cart = sales::setDiscount(cart, sales::PercentDiscount{500}, std::nullopt);
    sale.setCart(sales::setCustomerCpf(cart, QStringLiteral("52998224725")));
    return true;
}

// The sale dialogs' scenes, each with the dialog as its caller would open it.
const char* saleDialogScene(const QString& scene) {
    if (scene == QLatin1String("catalog-search") || scene == QLatin1String("catalog-not-synced")) {
        return "import Trelva.Pdv\nCatalogDialog { mode: \"search\"; initialQuery: \"arroz\" }";
    }
    if (scene == QLatin1String("catalog-price")) {
        return "import Trelva.Pdv\nCatalogDialog { mode: \"price\" }";
    }
    if (scene == QLatin1String("discount")) {
        return "import QtQuick\nimport Trelva.Pdv\nDiscountDialog { Component.onCompleted: { "
               "model.subtotalCents = "
               "8750; model.kind = \"percent\"; model.percentText = \"15\" } }";
    }
    if (scene == QLatin1String("customer")) {
        return "import Trelva.Pdv\nCustomerDialog { model.cpfText: \"52998224725\" }";
    }
    if (scene == QLatin1String("cancel-item")) {
        return "import Trelva.Pdv\nCancelItemDialog { position: 2; name: \"Arroz Branco 5kg\" }";
    }
    if (scene == QLatin1String("help") || scene == QLatin1String("help-support")) {
        return "import Trelva.Pdv\nHelpDialog {}";
    }
    return nullptr;
}

// The receipt scenes' sale: three lines (or as many as the scene asks for, from the list of
// further products), a discount, a debit and cash with change, a CPF.
sales::Receipt sceneReceipt(int lineCount) {
    const auto item = [](int n, qint64 thousandths, qint64 unitCents) {
        domain::SaleItem line;
        line.productId =
            QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b%1").arg(n, 2, 10, QChar('0'));
        line.quantity = {thousandths};
        line.unitPriceCents = unitCents;
        line.totalCents = unitCents * thousandths / 1'000;
        line.priceListId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a64");
        return line;
    };
    sales::Receipt receipt;
    auto& snapshot = receipt.snapshot;
    snapshot.number = 7;
    snapshot.storeName = QStringLiteral("Empório Centro");
    snapshot.terminalName = QStringLiteral("Caixa 01");
    snapshot.operatorName = QStringLiteral("Ana Souza");
    auto& sale = snapshot.sale;
    sale.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b00");
    sale.items = {item(1, 12'000, 449), item(2, 1'000, 3'990), item(3, 2'000, 750)};
    QStringList names{QStringLiteral("Cerveja Pilsen Lata 350 ml"),
                      QStringLiteral("Vinho Tinto Seco 750 ml"),
                      QStringLiteral("Dose Cachaça Ouro 50 ml")};
    const QStringList further{
        QStringLiteral("Arroz Branco Tipo 1 5 kg"),   QStringLiteral("Feijão Carioca 1 kg"),
        QStringLiteral("Café Torrado e Moído 500 g"), QStringLiteral("Açúcar Refinado 1 kg"),
        QStringLiteral("Óleo de Soja 900 ml"),        QStringLiteral("Leite Integral UHT 1 L"),
        QStringLiteral("Macarrão Espaguete 500 g"),   QStringLiteral("Molho de Tomate 340 g"),
        QStringLiteral("Sabão em Pó 1,6 kg"),         QStringLiteral("Papel Higiênico 12 rolos"),
        QStringLiteral("Detergente Neutro 500 ml"),   QStringLiteral("Biscoito Recheado 140 g")};
    for (int n = 4; n <= lineCount && n - 4 < further.size(); ++n) {
        sale.items.append(item(n, 1'000, 290 + 110 * n));
        names.append(further[n - 4]);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        snapshot.lines.append({sale.items[i].productId, names[i], QString(), 1});
    }
    qint64 grossCents = 0;
    for (const auto& line : sale.items) {
        grossCents += line.totalCents;
    }
    sale.discountCents = 544;
    sale.totalCents = grossCents - sale.discountCents;
    domain::Payment debit;
    debit.method = domain::PaymentMethod::Debit;
    debit.amountCents = 5'000;
    debit.nsu = QStringLiteral("100001");
    // The rest in cash, rounded up to the next ten reais.
    domain::Payment cash;
    const qint64 rest = sale.totalCents - debit.amountCents;
    cash.amountCents = (rest / 1'000 + 1) * 1'000;
    cash.changeCents = cash.amountCents - rest;
    sale.payments = {debit, cash};
    sale.customerCpf = QStringLiteral("52998224725");
    sale.completedAt = QStringLiteral("2026-06-15T14:32:00.000Z");
    return receipt;
}

// The NFC-e address the receipt-authorised scene encodes; its screenshot must read back as it.
const QString kSceneNfceUrl = QStringLiteral(
    "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
    "35260612345678000195650010000000071123456780|2|1|1|"
    "3F9A61C0B2E47D85A1C3E9F0B6D2478C5A1E0F93");

// The receipt as a receipt scene shows it; none for another scene.
std::optional<sales::Receipt> receiptScene(const QString& scene) {
    using domain::FiscalMode;
    using domain::FiscalStatus;
    const int lineCount = scene == QLatin1String("receipt-ten")    ? 10
                          : scene == QLatin1String("receipt-long") ? 15
                                                                   : 3;
    auto receipt = sceneReceipt(lineCount);
    const QString saleId = receipt.snapshot.sale.id;
    if (scene == QLatin1String("receipt-authorised") || scene == QLatin1String("receipt-printer") ||
        lineCount > 3) {
        domain::FiscalDocument document;
        document.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b10");
        document.saleId = saleId;
        document.series = 1;
        document.number = 7;
        document.accessKey = QStringLiteral("35260612345678000195650010000000071123456780");
        document.status = FiscalStatus::Authorized;
        document.protocol = QStringLiteral("135260000000071");
        document.qrCodeUrl = kSceneNfceUrl;
        document.issuedAt = receipt.snapshot.sale.completedAt;
        receipt.fiscal = domain::FiscalState{saleId, FiscalMode::Normal, FiscalStatus::Authorized,
                                             document, std::nullopt};
    } else if (scene == QLatin1String("receipt-contingency")) {
        receipt.snapshot.sale.fiscalMode = FiscalMode::Contingency;
        receipt.fiscal = domain::FiscalState::initial(saleId, FiscalMode::Contingency);
    } else if (scene == QLatin1String("receipt-pending")) {
        // Still pending when the dialog opens; the emission it starts fails as well.
        receipt.fiscal = domain::FiscalState::initial(saleId, FiscalMode::Normal);
        receipt.fiscal->error = QStringLiteral("network");
    } else {
        return std::nullopt;
    }
    return receipt;
}

// Answers the receipt dialog with the scene's receipt; an emission leaves it as it is.
class SceneReceiptSource final : public sales::ReceiptSource {
public:
    SceneReceiptSource(sales::Receipt receipt, core::Logger& logger)
        : ReceiptSource(logger), m_receipt(std::move(receipt)) {}

    QCoro::Task<std::optional<sales::Receipt>> receipt(QString) override {
        co_return std::optional<sales::Receipt>(m_receipt);
    }
    QCoro::Task<std::optional<domain::FiscalState>> emitNote(QString) override {
        co_return std::optional<domain::FiscalState>(m_receipt.fiscal);
    }

private:
    sales::Receipt m_receipt;
};

// A printer set to print each receipt, which reports no paper.
class ScenePrinter final : public sales::ReceiptPrinter {
public:
    bool autoPrint() const override { return true; }
    QCoro::Task<std::optional<QString>> print(sales::ReceiptView) override {
        co_return std::optional<QString>(QStringLiteral("printer_no_paper"));
    }
};

// The shift's reports as the closing scenes print them: sent at once.
class SceneReportPrinter final : public cash::CashReportPrinter {
public:
    QCoro::Task<std::optional<QString>> print(cash::CashReportView) override {
        co_return std::nullopt;
    }
};

const char* kReceiptScene = R"(
import Trelva.Pdv
ReceiptDialog {
    source: sceneReceipts
    printer: scenePrinter
    saleId: "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b00"
    timeZone: "America/Sao_Paulo"
}
)";

const char* kShiftSalesScene = R"(
import Trelva.Pdv
ShiftSalesDialog {
    source: sceneShiftSales
    receipts: sceneReceipts
    timeZone: "America/Sao_Paulo"
}
)";

identity::login::Success sceneSession() {
    return {.mode = identity::LoginMode::Offline,
            .operatorInfo = trelva::testing::sampleCashier(),
            .store = {.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5d"),
                      .code = QString(),
                      .name = QStringLiteral("Empório Centro"),
                      .timezone = QStringLiteral("America/Sao_Paulo")}};
}

// The supervisor who may approve discounts, and a cashier who may not.
constexpr auto kSupervisorCode = "900";
constexpr auto kSupervisorPin = "135790";
constexpr auto kCashierCode = "1234";
constexpr auto kCashierPin = "246810";

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20'000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return condition();
}

// Stores the two credentials, then brings the terminal into the state of the refusal the scene
// shows; returns the code and PIN the supervisor then types.
std::pair<QString, QString> prepareApproval(const QString& scene, app::AppServices& services,
                                            core::FakeClock& clock) {
    auto& vault = *services.offline;
    const auto supervisor = trelva::testing::sampleSupervisor();
    // The cashier of the session, who may not approve.
    const auto cashier = trelva::testing::sampleCashier();
    await(vault.store(QString::fromLatin1(kSupervisorCode), QString::fromLatin1(kSupervisorPin),
                      supervisor, 72));
    await(vault.store(QString::fromLatin1(kCashierCode), QString::fromLatin1(kCashierPin), cashier,
                      72));
    const QString code = QString::fromLatin1(kSupervisorCode);
    const QString wrongPin = QStringLiteral("000000");
    if (scene == QLatin1String("approval-invalid")) {
        return {code, wrongPin};
    }
    if (scene == QLatin1String("approval-locked")) {
        for (int i = 0; i < identity::OfflineCredentialVault::kMaxFailures; ++i) {
            await(vault.verify(code, wrongPin));
        }
        return {code, QString::fromLatin1(kSupervisorPin)};
    }
    if (scene == QLatin1String("approval-expired")) {
        clock.advance(73LL * 3'600'000);
        return {code, QString::fromLatin1(kSupervisorPin)};
    }
    if (scene == QLatin1String("approval-clock")) {
        await(services.clockGuard->observe());
        clock.advance(-10LL * 60'000);
        return {code, QString::fromLatin1(kSupervisorPin)};
    }
    if (scene == QLatin1String("approval-no-credential")) {
        return {QStringLiteral("777"), QString::fromLatin1(kSupervisorPin)};
    }
    if (scene == QLatin1String("approval-not-authorized")) {
        return {QString::fromLatin1(kCashierCode), QString::fromLatin1(kCashierPin)};
    }
    return {};
}

QQuickItem* createOverlay(QQmlEngine& engine, QQuickWindow& window, const char* qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/scene/Overlay.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext()));
    if (item == nullptr) {
        for (const auto& e : component.errors()) {
            std::fprintf(stderr, "%s\n", e.toString().toUtf8().constData());
        }
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setParent(&window);  // released with the window
    component.completeCreate();
    return item;
}

// Types into a form model's code and PIN and submits, then waits for the answer.
bool submitForm(QObject* model, const QString& code, const QString& pin) {
    if (model == nullptr) {
        return false;
    }
    model->setProperty("operatorCode", code);
    model->setProperty("pin", pin);
    if (!model->property("busy").toBool()) {
        QMetaObject::invokeMethod(model, "submit");
    }
    return waitUntil([model] { return !model->property("busy").toBool(); });
}

// Writes the refused records a rejection scene shows, as the sync engine would have recorded
// them, and acknowledges those the scene shows as seen; returns how many still wait.
int prepareRejections(const QString& scene, app::AppServices& services) {
    const QString device = trelva::testing::sampleDevice().deviceId;
    const QString drawer = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a60");
    const QString at = core::toIsoUtc(services.clock->nowMs());
    auto& outbox = *services.outbox;
    const auto write = [&](const QString& type, const QJsonObject& payload, const QString& reason) {
        const auto event = await(outbox.enqueue(device, type, payload));
        const QString id = event.value(QStringLiteral("id")).toString();
        await(outbox.markRejected({{id, QStringLiteral("CONFLICT"), reason}}));
        return id;
    };
    const QString withdrawal = write(QStringLiteral("cash.movement"),
                                     {{"id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a61"},
                                      {"cashSessionId", drawer},
                                      {"type", "withdrawal"},
                                      {"amountCents", 20'000},
                                      {"reason", "Troco para o cofre"},
                                      {"at", at}},
                                     QStringLiteral("insufficient_cash"));
    QStringList waiting{withdrawal};
    QStringList seen;
    if (scene != QLatin1String("sale-rejected-one")) {
        // A sale of two items of R$ 12,45 on a drawer the server does not know.
        domain::SaleItem item;
        item.productId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a63");
        item.quantity = {2'000};
        item.unitPriceCents = 1'245;
        item.totalCents = 2'490;
        item.priceListId = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a64");
        domain::Payment cash;
        cash.amountCents = 2'490;
        domain::SaleCompletedPayload sale;
        sale.id = QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a65");
        sale.cashSessionId = drawer;
        sale.items = {item};
        sale.totalCents = 2'490;
        sale.payments = {cash};
        sale.completedAt = at;
        waiting.append(write(QStringLiteral("sale.completed"), sale.toJson(),
                             QStringLiteral("cash_session_not_found")));
        domain::CashClosedPayload closing;
        closing.cashSessionId = drawer;
        closing.closedAt = at;
        seen.append(write(QStringLiteral("cash.closed"), closing.toJson(),
                          QStringLiteral("cash_session_closed")));
    }
    if (scene == QLatin1String("sale-rejected-seen")) {
        seen.append(std::exchange(waiting, QStringList()));
    }
    if (!seen.isEmpty()) {
        await(outbox.acknowledge(seen, {QStringLiteral("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5e"),
                                        QStringLiteral("Ana Souza")}));
    }
    return static_cast<int>(waiting.size());
}

// A record of an earlier shift, six days old and still waiting to be sent.
void prepareAging(app::AppServices& services) {
    auto event = services.outbox->build(trelva::testing::sampleDevice().deviceId,
                                        QStringLiteral("cash.opened"),
                                        {{"id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a62"},
                                         {"openingAmountCents", 10'000},
                                         {"openedAt", core::toIsoUtc(services.clock->nowMs())}});
    event[QStringLiteral("clientTs")] =
        core::toIsoUtc(services.clock->nowMs() - 144 * sync::kHourMs);
    await(services.platform.db->outboxAdd(event));
}

bool hasVisualChild(const QQuickItem& item, const QString& objectName) {
    const auto children = item.childItems();
    return std::ranges::any_of(children, [&](const QQuickItem* child) {
        return child->objectName() == objectName || hasVisualChild(*child, objectName);
    });
}

void pressKey(QQuickWindow& window, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QGuiApplication::sendEvent(&window, &release);
}

// The operator's way to the refused records: Tab until the status-bar badge has the focus, then
// Enter; true once the dialog's "Ciente" buttons exist.
bool openRejectionsByKeyboard(QQuickWindow& window) {
    auto* badge = window.findChild<QQuickItem*>(QStringLiteral("rejectionBadge"));
    for (int presses = 0; badge != nullptr && !badge->hasActiveFocus() && presses < 50; ++presses) {
        pressKey(window, Qt::Key_Tab);
    }
    if (badge == nullptr || !badge->hasActiveFocus()) {
        return false;
    }
    pressKey(window, Qt::Key_Return);
    // The dialog takes the focus as it opens; its buttons are items of its visual tree.
    return window.activeFocusItem() != nullptr &&
           hasVisualChild(*window.activeFocusItem(), QStringLiteral("acknowledgeButton"));
}

// The notes waiting in contingency of a countdown scene: three, the oldest with 5 h 12 min
// left (sale-contingency) or 2 h 40 min (sale-contingency-critical), written as the sale
// service writes them; false for another scene.
bool prepareContingency(const QString& scene, app::AppServices& services) {
    qint64 oldestAgo = 0;
    if (scene == QLatin1String("sale-contingency")) {
        oldestAgo = 18 * fiscal::kHourMs + 48 * fiscal::kMinuteMs;
    } else if (scene == QLatin1String("sale-contingency-critical")) {
        oldestAgo = 21 * fiscal::kHourMs + 20 * fiscal::kMinuteMs;
    } else {
        return false;
    }
    const qint64 now = services.clock->nowMs();
    storage::LedgerCommit commit;
    for (const qint64 ago : {oldestAgo, 2 * fiscal::kHourMs, 10 * fiscal::kMinuteMs}) {
        const QString saleId = core::uuidV4();
        const storage::LedgerRecord record{
            domain::fiscalRecordId(saleId),
            QString(storage::ledger_kinds::fiscal),
            trelva::testing::sampleDevice().deviceId,
            core::uuidV4(),
            core::toIsoUtc(now - ago),
            domain::FiscalState::initial(saleId, domain::FiscalMode::Contingency).toJson()};
        commit.records.append(record.toJson());
    }
    await(services.platform.db->ledgerCommit(std::move(commit)));
    return true;
}

// The sync engine's status shown by a status-bar scene.
std::optional<sync::SyncStatus> syncScene(const QString& scene) {
    sync::SyncStatus status;
    if (scene == QLatin1String("sale-syncing")) {
        status.syncing = true;
        status.pending = 3;
    } else if (scene == QLatin1String("sale-pending")) {
        status.pending = 12;
    } else if (scene == QLatin1String("sale-paused")) {
        status.pending = 1;
        status.session = identity::TokenState::Expired;
    } else if (scene == QLatin1String("sale-catchup")) {
        status.syncing = true;
        status.catchUpChanges = 12'400;
    } else if (scene == QLatin1String("sale-stuck")) {
        // One sale the server fails on, held back while the others go.
        status.pending = 1;
        status.stuck = {sync::OutboxEvent{{"id", "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a71"},
                                          {"type", "sale.completed"},
                                          {"clientTs", "2026-12-15T12:00:00.000Z"},
                                          {"payload", QJsonObject{{"totalCents", 8'750}}}}};
    } else if (scene == QLatin1String("sale-earlier-pairing")) {
        status.earlierPairings = 2;
    } else {
        return std::nullopt;
    }
    return status;
}

const char* kPaymentScene = R"(
import QtQuick
import Trelva.Pdv
Rectangle {
    anchors.fill: parent
    color: Theme.page
    PaymentScreen {
        anchors.fill: parent
        model: scenePayment
    }
}
)";

// A sale of R$ 87,50 in two lines, to pay on the payment screen.
sales::FinalizeRequest paymentSceneSale(app::AppServices& services) {
    sales::FinalizeRequest sale{.saleId = services.sales->newSaleId(),
                                .deviceId = trelva::testing::sampleDevice().deviceId,
                                .cashSessionId = {},
                                .operatorUser = {},
                                .storeName = QStringLiteral("Empório Centro"),
                                .terminalName = QStringLiteral("Caixa 01"),
                                .cart = {},
                                .payments = {}};
    const struct {
        const char* name;
        qint64 cents;
        qint64 thousandths;
    } lines[] = {{"Cerveja Pilsen Lata 350ml", 450, 6'000}, {"Whisky 12 anos 1L", 6'050, 1'000}};
    int n = 0;
    for (const auto& line : lines) {
        ++n;
        sale.cart.lines.append(
            {.lineId = QStringLiteral("line-%1").arg(n),
             .productId = QStringLiteral("0193b1f0-0000-7000-8000-%1").arg(n, 12, 10, QChar('0')),
             .name = QString::fromUtf8(line.name),
             .sku = QStringLiteral("SKU-%1").arg(n),
             .code = {},
             .quantity = domain::Quantity{line.thousandths},
             .unitPriceCents = line.cents,
             .priceListId = QStringLiteral("0193b1f0-0000-7000-8000-0000000000aa")});
    }
    return sale;
}

// Brings the payment screen into the scene's state, as the operator's keys would.
bool drivePaymentScene(const QString& scene, sales::PaymentScreenModel& payment) {
    enum { Cash = 0, Pix = 1, Debit = 2, Voucher = 5 };
    if (scene == QLatin1String("payment")) {
        payment.setAmountCents(10'000);
        return !payment.changePreview().isEmpty();
    }
    if (scene == QLatin1String("payment-card")) {
        payment.selectMethod(Debit);
        payment.setAmountCents(5'000);
        payment.addPayment();
        return waitUntil([&] { return payment.idle(); }) && payment.entries().size() == 1;
    }
    if (scene == QLatin1String("payment-pix")) {
        payment.selectMethod(Voucher);
        payment.setAmountCents(750);
        payment.addPayment();
        payment.selectMethod(Pix);
        payment.addPayment();
        return waitUntil([&] { return payment.pixShown(); });
    }
    payment.selectMethod(Pix);
    payment.addPayment();
    return !payment.errorText().isEmpty();
}

// The cash screens' scenes, each as the sale workspace would show it.
const char* cashScene(const QString& scene) {
    if (scene.startsWith(QLatin1String("cash-open"))) {
        return "import QtQuick\nimport Trelva.Pdv\nRectangle { property alias desk: screen.desk; "
               "color: Theme.page; anchors.fill: parent; CashOpeningScreen { id: screen; "
               "anchors.fill: parent } }";
    }
    if (scene.startsWith(QLatin1String("movement"))) {
        return "import Trelva.Pdv\nMovementDialog {}";
    }
    if (scene.startsWith(QLatin1String("closing-"))) {
        return "import Trelva.Pdv\nClosingFlowScreen { anchors.fill: parent }";
    }
    return nullptr;
}

// A desk for the sample cashier over an open session with a supply and a withdrawal.
std::unique_ptr<cash::CashDesk> prepareCashDesk(app::AppServices& services) {
    const auto device = trelva::testing::sampleDevice();
    const auto who = trelva::testing::sampleCashier();
    const cash::CashOperator cashier{
        who.userId, who.name, {QStringLiteral("cash:withdraw"), QStringLiteral("cash:supply")}};
    auto desk = std::make_unique<cash::CashDesk>(
        cash::CashDesk::Services{*services.cash, *services.settings, *services.sync,
                                 *services.logger},
        cash::CashDesk::Terminal{device.deviceId, device.terminalName,
                                 QStringLiteral("America/Sao_Paulo"), cashier});
    const auto session = await(services.cash->open(device.deviceId, cashier, 20'000));
    for (const auto& [type, cents, reason] :
         {std::tuple{domain::CashMovementType::Supply, 5'000, "Troco do banco"},
          std::tuple{domain::CashMovementType::Withdrawal, 12'000, "Depósito no cofre"}}) {
        cash::MovementRequest request{device.deviceId,           session.id, type, cents,
                                      QString::fromUtf8(reason), cashier,    {}};
        await(services.cash->addMovement(std::move(request)));
    }
    desk->setSession(session);
    return desk;
}

// Brings a cash scene's screen into the state it shows, through its model as the keys would.
bool driveCashScene(const QString& scene, QQuickItem& screen) {
    if (scene == QLatin1String("cash-open")) {
        return true;
    }
    if (scene == QLatin1String("cash-open-error")) {
        auto* model = screen.findChild<QObject*>(QStringLiteral("openingModel"));
        model->setProperty("amountCents", 1'000'000'001LL);
        return QMetaObject::invokeMethod(model, "submit");
    }
    if (scene.startsWith(QLatin1String("movement"))) {
        auto* model = screen.findChild<QObject*>(QStringLiteral("movementModel"));
        model->setProperty("amountCents", scene == QLatin1String("movement") ? 0LL : 150'000LL);
        model->setProperty("reason", QStringLiteral("Depósito no banco"));
        return scene == QLatin1String("movement") || QMetaObject::invokeMethod(model, "submit");
    }
    auto* model = screen.findChild<QObject*>(QStringLiteral("closingModel"));
    if (model == nullptr ||
        !waitUntil([model] { return model->property("summaryLoaded").toBool(); })) {
        return false;
    }
    const QStringList steps{QStringLiteral("movements"), QStringLiteral("count"),
                            QStringLiteral("review"), QStringLiteral("approval"),
                            QStringLiteral("done")};
    const auto target =
        steps.indexOf(scene.mid(QStringLiteral("closing-").size()).section(u'-', 0, 0));
    const auto stepIndex = [model] { return model->property("stepIndex").toInt(); };
    // R$ 4,00 short in cash and R$ 2,00 over on the card machine: each within the limit, the
    // sum over it. The closed scene counts exactly, so it closes without a supervisor.
    const bool exact = scene.startsWith(QLatin1String("closing-done"));
    model->setProperty("cashCents", exact ? 13'000LL : 12'600LL);
    model->setProperty("posManualCents", exact ? 0LL : 200LL);
    while (stepIndex() < target) {
        const int before = stepIndex();
        QMetaObject::invokeMethod(model, "primary");
        if (!waitUntil([&] { return stepIndex() > before; })) {
            return false;
        }
    }
    if (scene == QLatin1String("closing-done-printed")) {
        return waitUntil([model] {
            return !model->property("reportNote").toString().isEmpty() &&
                   !model->property("printingReport").toBool();
        });
    }
    return true;
}

// Whether the item lies wholly inside the window and inside every item that clips it.
bool shownWhole(QQuickItem* item, QQuickWindow& window) {
    if (item == nullptr || !item->isVisible() || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    const QRectF shown = item->mapRectToScene(item->boundingRect());
    if (!QRectF(0, 0, window.width(), window.height()).contains(shown)) {
        return false;
    }
    for (QQuickItem* above = item->parentItem(); above != nullptr; above = above->parentItem()) {
        if (above->clip() && !above->mapRectToScene(above->boundingRect()).contains(shown)) {
            return false;
        }
    }
    return true;
}

// What must fit the window without scrolling or eliding: the status bar's refusal badge,
// " · ver detalhes" included, and a receipt of up to ten lines with its "Nova venda".
void checkFits(const QString& scene, QQuickWindow& window, QQuickItem* overlay,
               const std::function<void(const char*)>& fail) {
    auto* badge = window.findChild<QQuickItem*>(QStringLiteral("rejectionBadge"));
    auto* badgeText = badge ? badge->property("contentItem").value<QQuickItem*>() : nullptr;
    if (badge != nullptr && badge->isVisible() &&
        (badgeText == nullptr || badgeText->property("truncated").toBool())) {
        fail("the refusal badge is cut short");
    }
    const bool receipt = scene.startsWith(QLatin1String("receipt-"));
    if (receipt && scene != QLatin1String("receipt-long") &&
        (overlay == nullptr || overlay->property("scrollableHeight").toReal() > 0)) {
        fail("the receipt needs scrolling");
    }
    if (overlay != nullptr && overlay->property("modalDialog").toBool() &&
        !shownWhole(overlay->findChild<QQuickItem*>(QStringLiteral("dialogCloseButton")), window)) {
        fail("the dialog's close button is not shown whole");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication qtApp(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: trelva-screens <scene> <light|dark> <out.png>\n");
        return 2;
    }
    const QString scene = QString::fromLocal8Bit(argv[1]);
    if (QString::fromLocal8Bit(argv[2]) == QLatin1String("dark")) {
        QGuiApplication::setPalette(darkPalette());
    }
    app::prepareQuickApplication();

    bool warned = false;
    ui::FunctionKeyDispatcher functionKeys(&qtApp);
    QQmlApplicationEngine engine;
    app::prepareQmlEngine(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& error : list) {
            std::fprintf(stderr, "QML: %s\n", error.toString().toUtf8().constData());
        }
        warned = true;
    });

    // Nothing of the capture may touch the user's own terminal data, nor the network: the host
    // reads as offline, and no check runs unless a scene asks for one.
    QTemporaryDir dataDir;
    auto clock = std::make_shared<core::FakeClock>(QDateTime::currentMSecsSinceEpoch());
    auto connectivity = std::make_shared<server::ManualConnectivity>();
    connectivity->setOnline(false);
    app::ComposeOptions options;
    options.platform = app::createPlatformServices({.production = false,
                                                    .desktop = false,
                                                    .dataFolder = dataDir.path(),
                                                    .connectivity = connectivity,
                                                    .clock = clock});
    options.offlineIterations = 1000;
    auto application = app::createApplication(std::move(options));
    auto& services = *application.services;
    app::AppShellModel shell(/*mock=*/scene == QLatin1String("dialog"),
                             QStringLiteral("http://localhost:3333"), &functionKeys);
    const bool approval = scene.startsWith(QLatin1String("approval"));
    const bool rejections = scene.startsWith(QLatin1String("sale-rejected")) ||
                            scene.startsWith(QLatin1String("rejections-"));
    std::pair<QString, QString> approvalInput;
    if (scene == QLatin1String("unsupported")) {
        shell.markUnsupported();
    } else if (scene == QLatin1String("start-failed")) {
        shell.markStartFailed();
    } else if (scene == QLatin1String("login") || scene == QLatin1String("login-offline") ||
               scene == QLatin1String("login-aging")) {
        shell.attach(app::composeShell(application));
        if (scene == QLatin1String("login-aging")) {
            prepareAging(services);
        }
        if (scene == QLatin1String("login-offline")) {
            await(services.devices->save(trelva::testing::sampleDevice()));
            await(services.platform.network->checkNow());
        }
        application.model->set(app::AppPhase::login(trelva::testing::sampleDevice()));
    } else if (scene == QLatin1String("sale") || approval || syncScene(scene) || rejections ||
               saleDialogScene(scene) || scene.startsWith(QLatin1String("sale-screen")) ||
               cashScene(scene) || receiptScene(scene) ||
               scene.startsWith(QLatin1String("shift-sales")) ||
               scene.startsWith(QLatin1String("payment")) ||
               scene == QLatin1String("workspace-payment") ||
               scene.startsWith(QLatin1String("sale-contingency"))) {
        shell.attach(app::composeShell(application));
        const bool workspacePayment = scene == QLatin1String("workspace-payment");
        if ((saleDialogScene(scene) && scene != QLatin1String("catalog-not-synced")) ||
            scene.startsWith(QLatin1String("sale-screen")) || workspacePayment) {
            await(services.platform.db->applyPull(trelva::testing::SampleCatalog::changes(),
                                                  trelva::testing::SampleCatalog::kCursor));
        }
        if (scene == QLatin1String("sale-screen-label") ||
            scene.startsWith(QLatin1String("sale-screen-weigh"))) {
            await(services.platform.db->applyPull(trelva::testing::SampleCatalog::weighedCheese(),
                                                  trelva::testing::SampleCatalog::kCheeseCursor));
        }
        const int waiting = rejections ? prepareRejections(scene, services) : 0;
        const bool countdown = prepareContingency(scene, services);
        const bool openDrawer =
            scene == QLatin1String("sale-rejected-open") || workspacePayment || countdown;
        if (scene == QLatin1String("sale-rejected-open")) {
            prepareAging(services);
        }
        if (openDrawer) {
            const auto cashier = trelva::testing::sampleCashier();
            await(services.cash->open(trelva::testing::sampleDevice().deviceId,
                                      {cashier.userId, cashier.name, cashier.permissions}, 10'000));
        }
        application.model->set(
            app::AppPhase::sale(trelva::testing::sampleDevice(), sceneSession()));
        if (openDrawer && !waitUntil([&shell] {
                return shell.workspace() != nullptr &&
                       shell.workspace()->screenValue() == sales::SaleWorkspace::Screen::Sale;
            })) {
            std::fprintf(stderr, "the sale screen did not open over the open drawer\n");
            return 1;
        }
        if (countdown && !waitUntil([&shell] { return !shell.contingency()->text().isEmpty(); })) {
            std::fprintf(stderr, "the contingency countdown did not show\n");
            return 1;
        }
        if (rejections) {
            // The engine does not run here: the count it would publish is given.
            await(shell.rejections()->load());
            shell.rejections()->show(waiting, shell.rejections()->events());
        }
        if (const auto status = syncScene(scene)) {
            shell.sync()->show(*status, /*running=*/true);
        }
        if (openDrawer) {
            // Beside the footer keys and the badge, the records still to send, as a till
            // working offline shows them.
            sync::SyncStatus status;
            status.pending = 12;
            shell.sync()->show(status, /*running=*/true);
        }
        if (approval) {
            approvalInput = prepareApproval(scene, services, *clock);
        }
    } else if (scene != QLatin1String("booting")) {
        shell.attach(app::composeShell(application));
        application.model->set(
            app::AppPhase::unpaired(scene == QLatin1String("pairing-revoked")
                                        ? std::optional(app::AppPhase::Notice::Revoked)
                                        : std::nullopt));
    }

    engine.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Trelva/Pdv/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        return 1;
    }
    if (scene == QLatin1String("pairing-error")) {
        // Submitting the empty form: the messages of the refused fields.
        auto* model = window->findChild<QObject*>(QStringLiteral("pairingModel"));
        if (model == nullptr || !QMetaObject::invokeMethod(model, "submit")) {
            return 1;
        }
    }
    if (scene == QLatin1String("login-offline")) {
        // An operator who never logged in online here: refused by the offline check.
        if (!submitForm(window->findChild<QObject*>(QStringLiteral("loginModel")),
                        QStringLiteral("4321"), QStringLiteral("123456"))) {
            return 1;
        }
    }
    bool keyboardFailed = false;
    const auto fail = [&](const char* what) {
        keyboardFailed = true;
        std::fprintf(stderr, "%s\n", what);
    };
    if (scene.startsWith(QLatin1String("rejections-"))) {
        // Once the window is shown and active, as an operator would find it.
        window->requestActivate();
        QTimer::singleShot(200, [&] {
            if (!openRejectionsByKeyboard(*window)) {
                fail("the refused-records dialog did not open from the keyboard");
            } else if (scene == QLatin1String("rejections-keyboard")) {
                pressKey(*window, Qt::Key_Tab);  // to the first "Ciente"
                pressKey(*window, Qt::Key_Return);
            }
        });
    }
    if (scene == QLatin1String("rejections-keyboard")) {
        QTimer::singleShot(400, [&] {
            if (shell.rejectionsDialog()->waiting().size() != 1) {
                fail("\"Ciente\" did not acknowledge the first refusal");
            }
            pressKey(*window, Qt::Key_Escape);
            if (window->activeFocusItem() == nullptr ||
                window->activeFocusItem()->objectName() != QLatin1String("rejectionBadge")) {
                fail("Esc did not close the dialog and give the focus back to the badge");
            }
        });
    }
    QPointer<QQuickItem> overlay;
    if (scene == QLatin1String("dialog")) {
        overlay = createOverlay(engine, *window, kDialogScene);
        if (overlay == nullptr) {
            return 1;
        }
    }
    if (approval) {
        QQuickItem* dialog = createOverlay(engine, *window, kApprovalScene);
        if (dialog == nullptr) {
            return 1;
        }
        overlay = dialog;
        dialog->setProperty("access", QVariant::fromValue(application.access.get()));
        if (scene != QLatin1String("approval") &&
            !submitForm(dialog->findChild<QObject*>(QStringLiteral("approvalModel")),
                        approvalInput.first, approvalInput.second)) {
            return 1;
        }
    }

    catalog::StoreCatalogQueries catalog(*services.catalog, *services.logger);
    std::unique_ptr<app::SupportReportDesk> supportDesk;
    if (const char* qml = saleDialogScene(scene)) {
        overlay = createOverlay(engine, *window, qml);
        if (overlay == nullptr) {
            return 1;
        }
        overlay->setProperty("catalog", QVariant::fromValue(&catalog));
        if (scene == QLatin1String("help-support")) {
            supportDesk = std::make_unique<app::SupportReportDesk>(
                app::supportReportSources(services),
                dataDir.filePath(QStringLiteral("Documentos")));
            overlay->setProperty("supportReport", QVariant::fromValue(supportDesk.get()));
            if (!await(supportDesk->writeNow())) {
                return 1;
            }
        }
        auto* model = overlay->findChild<catalog::CatalogDialogModel*>();
        // The dialog opens on the next turn of the event loop; then its first answers arrive.
        waitUntil([] { return false; }, 150);
        if (model != nullptr && !waitUntil([model] { return model->idle(); })) {
            return 1;
        }
        if (model != nullptr && scene == QLatin1String("catalog-price")) {
            model->setQuery(trelva::testing::SampleCatalog::kBeerDun);
            model->submit();
            if (!waitUntil([model] { return !model->detail().isEmpty(); })) {
                return 1;
            }
        }
    }

    // The sale screen over the sale frame: empty, or with a pack line, a dose line, a discount
    // and a CPF, by an operator who logged in offline.
    core::QtTimers saleTimers;
    core::SystemClock saleClock;
    // The checkout scale of the weighing scenes, declared before the screen it outlives: silent
    // on time that never moves, or answering 1,234 kg.
    const bool weighing = scene == QLatin1String("sale-screen-weighing");
    core::FakeTimers stillTimers;
    std::unique_ptr<trelva::testing::PtyScale> ptyScale;
    std::unique_ptr<devices::SerialCheckoutScale> checkoutScale;
    if (weighing || scene == QLatin1String("sale-screen-weighed")) {
        using trelva::testing::PtyScale;
        ptyScale = std::make_unique<PtyScale>(
            weighing ? QList<QByteArray>{} : QList<QByteArray>{PtyScale::frame("01234")});
        checkoutScale = std::make_unique<devices::SerialCheckoutScale>(
            devices::ScaleConfig{.port = ptyScale->port()},
            weighing ? static_cast<core::Timers&>(stillTimers) : saleTimers, saleClock,
            *services.logger);
    }
    std::unique_ptr<sales::SaleScreenModel> sale;
    if (scene == QLatin1String("sale-screen") || scene == QLatin1String("sale-screen-items") ||
        scene == QLatin1String("sale-screen-label") || checkoutScale) {
        sale = std::make_unique<sales::SaleScreenModel>(
            catalog, saleClock, saleTimers, [] { return 10.0; }, *services.logger);
        const bool items = scene == QLatin1String("sale-screen-items");
        sale->setSession({.cashOpenedBy = QStringLiteral("Ana Souza"),
                          .cashOpenedAtMs = *core::parseIsoUtc("2026-06-15T11:05:00.000Z"),
                          .timeZone = QStringLiteral("America/Sao_Paulo"),
                          .offlineLogin = items});
        if (items && !addSceneLines(*sale, catalog)) {
            return 1;
        }
        if (scene == QLatin1String("sale-screen-label")) {
            // Weight label of scale code 00123, 350 g: "2 00123 0 00350" and its check digit.
            sale->setScaleLabels(
                sales::ScaleLabelLayout{.value = sales::ScaleLabelLayout::Value::Weight,
                                        .codeDigits = 5,
                                        .valueDigits = 5,
                                        .fixedDigit = {}});
            sale->editScan(QStringLiteral("2001230003500"));
            sale->submitScan();
            if (!waitUntil([&sale] { return sale->idle() && !sale->cart().isEmpty(); })) {
                return 1;
            }
        }
        if (checkoutScale) {
            sale->setScale(checkoutScale.get());
            sale->editScan(trelva::testing::SampleCatalog::kCheeseCode);
            sale->submitScan();
            if (!waitUntil([&sale, weighing] {
                    return weighing ? sale->weighing() : !sale->cart().isEmpty();
                })) {
                return 1;
            }
        }
        engine.rootContext()->setContextProperty(QStringLiteral("sceneSale"), sale.get());
        overlay = createOverlay(engine, *window, kSaleScreenScene);
        if (overlay == nullptr) {
            return 1;
        }
    }

    // The workspace's own payment screen in the frame: a debit approved, then the top bar's
    // "Trocar operador" asked for, which must leave the payment and its NSU in place.
    if (scene == QLatin1String("workspace-payment")) {
        auto* workspace = shell.workspace();
        if (workspace == nullptr || !addSceneLines(*workspace->sale(), catalog)) {
            return 1;
        }
        workspace->sale()->functionKey(QStringLiteral("pay"));
        auto* payment = workspace->payment();
        payment->selectMethod(2);  // debit
        payment->setAmountCents(5'000);
        payment->addPayment();
        if (workspace->screenValue() != sales::SaleWorkspace::Screen::Payment ||
            !waitUntil([payment] { return payment->idle(); }) || payment->entries().size() != 1) {
            std::fprintf(stderr, "the debit was not approved on the payment screen\n");
            return 1;
        }
        auto* button = window->findChild<QQuickItem*>(QStringLiteral("switchOperatorButton"));
        if (button == nullptr || button->isEnabled()) {
            fail("\"Trocar operador\" is offered over the payment screen");
        }
        workspace->requestSwitchOperator();
        if (shell.workspace() != workspace ||
            workspace->screenValue() != sales::SaleWorkspace::Screen::Payment ||
            payment->entries().size() != 1 || !payment->entries().constFirst().nsu) {
            fail("\"Trocar operador\" threw the approved debit away");
        }
    }

    // The payment screen over the sale frame, with the simulated card terminal and Pix provider
    // of the composition; online unless the scene is the offline one.
    std::unique_ptr<sales::PaymentScreenModel> payment;
    if (scene.startsWith(QLatin1String("payment"))) {
        const bool online = scene != QLatin1String("payment-offline");
        payment = std::make_unique<sales::PaymentScreenModel>(sales::PaymentScreenServices{
            .sales = *services.sales,
            .cardTerminal = *services.cardTerminal,
            .pixProvider = *services.pixProvider,
            .fiscalMode =
                [online] {
                    return online ? domain::FiscalMode::Normal : domain::FiscalMode::Contingency;
                },
            .cloudReachable = [online] { return online; },
            .clock = *clock,
            .timers = saleTimers,
            .logger = *services.logger});
        payment->start(paymentSceneSale(services));
        engine.rootContext()->setContextProperty(QStringLiteral("scenePayment"), payment.get());
        overlay = createOverlay(engine, *window, kPaymentScene);
        if (overlay == nullptr || !drivePaymentScene(scene, *payment)) {
            std::fprintf(stderr, "the payment scene could not be brought into its state\n");
            return 1;
        }
    }

    SceneReportPrinter reportPrinter;  // before the desk, which prints on it
    std::unique_ptr<cash::CashDesk> desk;
    if (const char* qml = cashScene(scene)) {
        desk = prepareCashDesk(services);
        if (scene == QLatin1String("closing-done-printed")) {
            desk->setDevices({.drawer = nullptr, .reports = &reportPrinter});
        }
        overlay = createOverlay(engine, *window, qml);
        if (overlay == nullptr) {
            return 1;
        }
        overlay->setProperty("desk", QVariant::fromValue(desk.get()));
        overlay->setProperty("access", QVariant::fromValue(application.access.get()));
        waitUntil([] { return false; }, 150);
        if (!driveCashScene(scene, *overlay)) {
            std::fprintf(stderr, "the cash scene could not be brought into its state\n");
            return 1;
        }
    }

    std::unique_ptr<SceneReceiptSource> receipts;
    std::unique_ptr<ScenePrinter> printer;
    if (const auto receipt = receiptScene(scene)) {
        receipts = std::make_unique<SceneReceiptSource>(*receipt, *services.logger);
        engine.rootContext()->setContextProperty(QStringLiteral("sceneReceipts"), receipts.get());
        if (scene == QLatin1String("receipt-printer")) {
            printer = std::make_unique<ScenePrinter>();
        }
        engine.rootContext()->setContextProperty(QStringLiteral("scenePrinter"), printer.get());
        // Over the settled screen, as after a sale: the screen's first focus comes before the
        // receipt's.
        if (!waitUntil([&shell] {
                return shell.workspace() != nullptr &&
                       shell.workspace()->screenValue() != sales::SaleWorkspace::Screen::Loading;
            })) {
            return 1;
        }
        waitUntil([] { return false; }, 100);
        overlay = createOverlay(engine, *window, kReceiptScene);
        auto* model = overlay ? overlay->findChild<sales::ReceiptDialogModel*>() : nullptr;
        if (model == nullptr || !waitUntil([model] {
                return model->loaded() && !model->emitting() && !model->printing();
            })) {
            return 1;
        }
        if (scene == QLatin1String("receipt-long")) {
            // Down to the change line as an operator would: Page Down until it moves no more,
            // while "Nova venda" keeps the focus.
            window->requestActivate();
            QTimer::singleShot(300, [&] {
                for (int presses = 0; presses < 10; ++presses) {
                    const qreal before = overlay->property("scrollY").toReal();
                    pressKey(*window, Qt::Key_PageDown);
                    if (overlay->property("scrollY").toReal() == before) {
                        break;
                    }
                }
                const qreal end = overlay->property("scrollableHeight").toReal();
                if (end <= 0 || overlay->property("scrollY").toReal() != end) {
                    fail("Page Down did not bring the long receipt to its end");
                }
            });
        }
    }

    std::unique_ptr<trelva::testing::CannedShiftSales> shiftSales;
    if (scene.startsWith(QLatin1String("shift-sales"))) {
        shiftSales = std::make_unique<trelva::testing::CannedShiftSales>(24);
        receipts = std::make_unique<SceneReceiptSource>(*receiptScene("receipt-authorised"),
                                                        *services.logger);
        engine.rootContext()->setContextProperty(QStringLiteral("sceneShiftSales"),
                                                 shiftSales.get());
        engine.rootContext()->setContextProperty(QStringLiteral("sceneReceipts"), receipts.get());
        if (!waitUntil([&shell] {
                return shell.workspace() != nullptr &&
                       shell.workspace()->screenValue() != sales::SaleWorkspace::Screen::Loading;
            })) {
            return 1;
        }
        overlay = createOverlay(engine, *window, kShiftSalesScene);
        auto* model = overlay ? overlay->findChild<sales::ShiftSalesDialogModel*>() : nullptr;
        if (model == nullptr || !waitUntil([model] { return model->loaded(); })) {
            return 1;
        }
        window->requestActivate();
        waitUntil([] { return false; }, 100);
        // Through the keys, as the operator would: down and back to the newest sale, whose
        // note was rejected; for the receipt, a page down and Enter.
        for (const int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) {
            pressKey(*window, key);
        }
        if (model->currentIndex() != 0 || model->currentReason().isEmpty()) {
            fail("the arrows did not move through the shift's sales");
        }
        if (scene == QLatin1String("shift-sales-receipt")) {
            pressKey(*window, Qt::Key_PageDown);
            pressKey(*window, Qt::Key_Return);
            auto* receipt = overlay->findChild<sales::ReceiptDialogModel*>();
            if (model->currentIndex() <= 0 || receipt == nullptr ||
                !waitUntil([receipt] { return receipt->loaded(); }) || !receipt->isCopy()) {
                fail("Enter did not open the sale's receipt as a copy");
            }
        }
    }

    int status = 1;
    QTimer::singleShot(600, [&] {
        checkFits(scene, *window, overlay, fail);
        const QImage image = window->grabWindow();
        status = (!image.isNull() && image.save(QString::fromLocal8Bit(argv[3])) && !warned &&
                  !keyboardFailed)
                     ? 0
                     : 1;
        // Closed like a dialog, while the screen it gives the focus back to still exists.
        delete overlay.data();
        QGuiApplication::quit();
    });
    QGuiApplication::exec();
    // The weighing still under way ends before the scale and the screen go.
    if (sale && sale->weighing()) {
        sale->cancelWeighing();
        trelva::testing::drainEvents();
    }
    return status;
}
