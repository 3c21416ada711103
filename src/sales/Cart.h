#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <expected>
#include <optional>
#include <variant>

#include "catalog/CatalogHit.h"
#include "domain/DomainValues.h"

namespace trelva::sales {

using domain::Quantity;

// One line of the cart. Amounts are whole centavos; the quantity is the typed quantity times
// the pack factor of the scanned code.
struct CartLine {
    QString lineId = {};  // random UUID v4, on screen only
    QString productId = {};
    QString name = {};
    QString sku = {};
    std::optional<QString> code = {};  // the code key the product was found by; none for words
    Quantity quantity = {};
    qint64 packFactor = 1;
    qint64 unitPriceCents = 0;
    QString priceListId = {};
    std::optional<qint64> doseMl = {};  // DOSE products only
    qint64 discountCents = 0;           // never set by this terminal, honoured by every total

    bool operator==(const CartLine&) const = default;
};

struct AmountDiscount {
    qint64 cents = 0;  // > 0
    bool operator==(const AmountDiscount&) const = default;
};
struct PercentDiscount {
    qint64 basisPoints = 0;  // 1..10,000; 10,000 is 100 %
    bool operator==(const PercentDiscount&) const = default;
};
using SaleDiscount = std::variant<AmountDiscount, PercentDiscount>;

// A supervisor's approval of the sale discount, with the share of the gross it covered.
struct DiscountApproval {
    QString userId = {};
    QString name = {};
    qint64 maxBasisPoints = 0;
    bool operator==(const DiscountApproval&) const = default;
};

// The sale being rung up, a value: every operation returns a new cart.
struct Cart {
    QList<CartLine> lines = {};
    std::optional<SaleDiscount> discount = {};
    std::optional<DiscountApproval> approval = {};  // none whenever discount is none
    std::optional<QString> customerCpf = {};        // 11 digits

    bool isEmpty() const { return lines.isEmpty(); }
    bool operator==(const Cart&) const = default;
};

struct CartTotals {
    qint64 grossCents = 0;
    qint64 itemDiscountCents = 0;
    qint64 subtotalCents = 0;
    qint64 saleDiscountCents = 0;  // capped at the subtotal
    qint64 discountCents = 0;
    qint64 totalCents = 0;
    Quantity units = {};
    qint64 discountBasisPoints = 0;  // share of the gross

    bool operator==(const CartTotals&) const = default;
};

// What the store and the operator allow without a supervisor.
struct DiscountPolicy {
    double maxPercentWithoutApproval = 10;  // store settings, 0..100
    bool operatorMayDiscount = false;       // the operator holds sale:discount
};

struct CartCheck {
    bool needsApproval = false;
};
inline constexpr QLatin1StringView kEmptyCart{"empty_cart"};

// ---- lines and cart ------------------------------------------------------------------------

// None when the hit has no price in force.
std::optional<CartLine> lineFromHit(const catalog::CatalogHit& hit, Quantity typed,
                                    const QString& lineId);
// Fractions only for products sold by weight or volume; tested before the pack factor.
bool quantityAllowed(const catalog::CatalogHit& hit, Quantity typed);

// Lines are never merged: the same product scanned twice makes two lines.
Cart addLine(Cart cart, CartLine line);
// Removing the last line gives the empty cart (no discount, approval or CPF).
Cart removeLine(Cart cart, const QString& lineId);
// The approval is kept only together with a discount.
Cart setDiscount(Cart cart, std::optional<SaleDiscount> discount,
                 std::optional<DiscountApproval> approval);
Cart setCustomerCpf(Cart cart, std::optional<QString> cpf);

// ---- amounts -------------------------------------------------------------------------------

// Quantity x unit price, rounded half up to whole centavos, exact for any pack factor.
qint64 lineGrossCents(const CartLine& line);
qint64 lineTotalCents(const CartLine& line);
// cents x basisPoints / 10,000, rounded half up.
qint64 percentOf(qint64 cents, qint64 basisPoints);
CartTotals cartTotals(const Cart& cart);
// Whether the discount passes the share of the gross the store allows (exactly at it does not).
bool exceedsDiscountLimit(const CartTotals& totals, double maxPercentWithoutApproval);
std::expected<CartCheck, QLatin1StringView> checkCart(const Cart& cart,
                                                      const DiscountPolicy& policy);

// ---- typed input ---------------------------------------------------------------------------

// Digits with an optional comma or point and 1 to 3 decimals; above 0, at most 100,000.
std::optional<Quantity> parseQuantity(QStringView text);
// "12,5 %" → 1250 basis points; above 0, at most 10,000.
std::optional<qint64> parsePercent(QStringView text);

// The customer's CPF as typed: no digits at all means no CPF.
struct CustomerCpf {
    std::optional<QString> cpf = {};  // 11 digits
    bool operator==(const CustomerCpf&) const = default;
};
// None when the digits are not a valid CPF.
std::optional<CustomerCpf> parseCustomerCpf(QStringView text);
QString maskCpf(const QString& cpf);
// 1 → "1", 0.5 → "0,5", 2.125 → "2,125".
QString formatQuantity(Quantity quantity);

}  // namespace trelva::sales
