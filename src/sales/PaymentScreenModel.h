#pragma once

#include <qcorotask.h>
#include <qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "core/MessageCatalog.h"
#include "core/Timers.h"
#include "domain/Enumerations.h"
#include "sales/PaymentDevices.h"
#include "sales/Payments.h"
#include "sales/SaleService.h"

namespace trelva::core {
class Clock;
class Logger;
}  // namespace trelva::core

namespace trelva::sales {

// What the payment screen works with. The fiscal mode and the server's reachability are read
// each time the screen shows them; the owner calls connectivityChanged() when they may differ.
struct PaymentScreenServices {
    SaleService& sales;
    CardTerminal& cardTerminal;
    PixProvider& pixProvider;
    std::function<domain::FiscalMode()> fiscalMode;
    std::function<bool()> cloudReachable;
    const core::Clock& clock;
    core::Timers& timers;
    // Failures of the card terminal, the Pix provider and the completion, with their reasons.
    core::Logger& logger;
};

// The payment screen: methods and amounts until the total is covered, card charges through the
// card terminal, Pix charges with their countdown, the customer's CPF and the completion (F10).
// The sale comes in with start(); the new cart, going back and the completed sale go out by
// signals to the screen's owner.
class PaymentScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application with its collaborators")

    Q_PROPERTY(QStringList methodLabels READ methodLabels CONSTANT)
    Q_PROPERTY(int methodIndex READ methodIndex NOTIFY methodChanged)
    Q_PROPERTY(bool nsuShown READ nsuShown NOTIFY methodChanged)
    Q_PROPERTY(qint64 amountCents READ amountCents WRITE setAmountCents NOTIFY amountChanged)
    Q_PROPERTY(QString nsuText READ nsuText WRITE setNsuText NOTIFY nsuTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // "", "tef" while the card terminal works, "save" while the sale is being stored.
    Q_PROPERTY(QString busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool idle READ idle NOTIFY stateChanged)
    Q_PROPERTY(QString addLabel READ addLabel NOTIFY stateChanged)
    Q_PROPERTY(QString finalizeLabel READ finalizeLabel NOTIFY stateChanged)
    Q_PROPERTY(QString tefWaitingText READ tefWaitingText NOTIFY stateChanged)
    Q_PROPERTY(QString tefLabel READ tefLabel CONSTANT)
    Q_PROPERTY(QString changePreview READ changePreview NOTIFY progressChanged)
    // The Pix panel.
    Q_PROPERTY(bool pixShown READ pixShown NOTIFY stateChanged)
    Q_PROPERTY(QString pixPayload READ pixPayload NOTIFY stateChanged)
    Q_PROPERTY(bool pixExpired READ pixExpired NOTIFY pixTimeChanged)
    Q_PROPERTY(QString pixStatus READ pixStatus NOTIFY pixTimeChanged)
    // The summary.
    Q_PROPERTY(QString totalText READ totalText NOTIFY progressChanged)
    // One {label, amount} per entry, in the order taken.
    Q_PROPERTY(QVariantList entryRows READ entryRows NOTIFY progressChanged)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY progressChanged)
    Q_PROPERTY(QString changeText READ changeText NOTIFY progressChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY progressChanged)
    Q_PROPERTY(QString cpfText READ cpfText WRITE setCpfText NOTIFY cpfChanged)
    Q_PROPERTY(bool cpfInvalid READ cpfInvalid NOTIFY cpfChanged)
    Q_PROPERTY(bool fiscalNormal READ fiscalNormal NOTIFY connectivityChanged)
    Q_PROPERTY(QString fiscalText READ fiscalText NOTIFY connectivityChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY connectivityChanged)

public:
    enum class Busy { None, Tef, Save };
    // Reads the clock this often while a Pix charge is shown.
    static constexpr qint64 kPixTickMs = 1'000;

    explicit PaymentScreenModel(PaymentScreenServices services, QObject* parent = nullptr);
    ~PaymentScreenModel() override;

    // A new showing for the sale: the request's cart, sale id, device, session, operator and
    // names; its payments are ignored. Everything on the screen starts over.
    void start(FinalizeRequest sale);

    // The cart as last handed back (with the CPF typed here, once finalizing began).
    const Cart& cart() const { return m_sale.cart; }
    const QList<PaymentEntry>& entries() const { return m_entries; }
    PaymentMethod method() const { return m_method; }
    Busy busyState() const { return m_busy; }

    QStringList methodLabels() const;
    int methodIndex() const;
    bool nsuShown() const { return m_method == PaymentMethod::PosManual; }
    qint64 amountCents() const { return m_amountCents; }
    void setAmountCents(qint64 cents);
    const QString& nsuText() const { return m_nsuText; }
    void setNsuText(const QString& text);
    const QString& errorText() const { return m_errorText; }
    QString busy() const;
    bool idle() const { return m_busy == Busy::None && !m_pix && !m_creatingPix; }
    QString addLabel() const;
    QString finalizeLabel() const;
    QString tefWaitingText() const;
    QString tefLabel() const;
    QString changePreview() const;
    bool pixShown() const { return m_pix.has_value(); }
    QString pixPayload() const { return m_pix ? m_pix->payload : QString(); }
    bool pixExpired() const;
    QString pixStatus() const;
    // "MM:SS" left on the shown charge, seconds rounded up, never below 00:00.
    QString pixTimeLeft() const;
    QString totalText() const;
    QVariantList entryRows() const;
    bool hasEntries() const { return !m_entries.isEmpty(); }
    QString changeText() const;
    QString remainingText() const;
    const QString& cpfText() const { return m_cpfText; }
    void setCpfText(const QString& typed);
    bool cpfInvalid() const { return m_cpfInvalid; }
    bool fiscalNormal() const;
    QString fiscalText() const;
    bool offline() const { return !m_services.cloudReachable(); }

    // The label of an entry: the method's, with " · NSU 100001" when it has an NSU.
    QString entryLabel(const PaymentEntry& entry) const;

    // ---- the operator's actions ----
    // A method button or its digit (0-based index in the methods' order).
    Q_INVOKABLE void selectMethod(int index);
    // A digit key pressed in the method group: '1'..'6' select; true when it was one.
    Q_INVOKABLE bool methodKey(const QString& text);
    // Enter on the add button or in the amount or NSU field.
    Q_INVOKABLE void addPayment();
    Q_INVOKABLE void removeLast();
    Q_INVOKABLE void confirmPix();
    Q_INVOKABLE void cancelPix();
    // F10 or the finalize button.
    Q_INVOKABLE void finalize();
    // The "Voltar" button.
    Q_INVOKABLE void goBack();
    // Esc anywhere on the screen: cancels a Pix charge being created or shown, else goes back.
    Q_INVOKABLE void escape();
    // A function key other than F10: nothing happens.
    Q_INVOKABLE void functionKey(const QString& id);
    // The fiscal mode or the server's reachability may have changed.
    Q_INVOKABLE void refreshConnectivity() { Q_EMIT connectivityChanged(); }

Q_SIGNALS:
    void methodChanged();
    void amountChanged();
    void nsuTextChanged();
    void errorTextChanged();
    void stateChanged();
    void pixTimeChanged();
    void progressChanged();
    void cpfChanged();
    void connectivityChanged();
    // "method" (the checked method button), "amount" or "pixConfirm".
    void focusRequested(const QString& target);
    // For the screen's owner.
    void cartChanged();
    void backRequested();
    void saleCompleted(const QString& saleId);

private:
    QCoro::Task<> chargeCard(PaymentCandidate candidate);
    QCoro::Task<> createPixCharge(qint64 amountCents);
    QCoro::Task<> store(FinalizeRequest request);
    void record(PaymentEntry entry);
    PaymentProgress progress() const;
    qint64 totalCents() const;
    void setBusy(Busy busy);
    void setError(const QString& text);
    void setMethod(PaymentMethod method);
    void showPix(std::optional<PixCharge> charge);
    void armPixTick();
    void stopPixTick();
    QString text(const QString& key, const QVariantMap& values = {}) const;

    PaymentScreenServices m_services;
    const core::MessageCatalog m_messages = core::MessageCatalog::loadBuiltIn();
    FinalizeRequest m_sale;
    QList<PaymentEntry> m_entries;
    PaymentMethod m_method = PaymentMethod::Cash;
    qint64 m_amountCents = 0;
    QString m_nsuText;
    QString m_errorText;
    Busy m_busy = Busy::None;
    bool m_creatingPix = false;
    std::optional<PixCharge> m_pix;
    std::optional<core::Timers::TimerId> m_pixTick;
    QString m_cpfText;
    bool m_cpfInvalid = false;
    // Bumped by start(): answers of a card or Pix request made for an earlier showing are dropped.
    quint64 m_showing = 0;
    // Bumped by each Pix request and by Esc while one is on its way, whose charge is dropped.
    quint64 m_pixRequest = 0;
};

// The catalogue text of a validatePayment reason.
QString paymentRefusalText(const core::MessageCatalog& messages, QLatin1StringView reason);

}  // namespace trelva::sales
