/*
 * Checks the cart functions with tables of inputs and exact expected results. Money is in
 * centavos, quantities in thousandths and percentages in basis points, so the values compared are
 * integers and each rounding step is visible. Small helpers build catalogue hits, lines and whole
 * carts. The tests go from line amounts and totals, through discount approval and line building,
 * to the parsing and formatting of typed text, and share no state with each other.
 */
#include <gtest/gtest.h>

#include "sales/Cart.h"

using namespace trelva;
using namespace trelva::sales;
using domain::Quantity;
using domain::Unit;

namespace {

// Passing std::nullopt as the price leaves hit.price unset, which is how a product without a price
// is made.
catalog::CatalogHit hitOf(Unit unit, std::optional<qint64> priceCents = 1000,
                          qint64 packFactor = 1) {
    catalog::CatalogHit hit;
    hit.product.id = QStringLiteral("0190f2a4-8c1e-7d3a-9b2c-5e6f7a8b9c10");
    hit.product.sku = QStringLiteral("CERV-001");
    hit.product.name = QStringLiteral("Cerveja Pilsen Lata 350ml");
    hit.product.unit = unit;
    if (priceCents) {
        hit.price =
            catalog::EffectivePrice{.amountCents = *priceCents,
                                    .priceListId = QStringLiteral("list-1"),
                                    .storeSpecific = false,
                                    .validFrom = QStringLiteral("2026-01-01T00:00:00.000Z")};
    }
    hit.packFactor = packFactor;
    hit.matchedCode = QStringLiteral("17891234567895");
    return hit;
}

// Lines are removed by id, so a cart with several lines needs a different id for each one.
CartLine line(qint64 thousandths, qint64 unitPriceCents, const QString& id = QStringLiteral("l1")) {
    return CartLine{
        .lineId = id, .quantity = Quantity{thousandths}, .unitPriceCents = unitPriceCents};
}

// Each number becomes a line of quantity 1000, one whole unit, so it is also the gross amount of
// that line. The ids count up from "1".
Cart cartOf(std::initializer_list<qint64> lineCents, std::optional<SaleDiscount> discount = {},
            std::optional<DiscountApproval> approval = {}) {
    Cart cart;
    int n = 0;
    for (const qint64 cents : lineCents) {
        cart = addLine(cart, line(1000, cents, QString::number(++n)));
    }
    // An approval passed without a discount does not survive this call, because setDiscount drops
    // it.
    return setDiscount(cart, discount, approval);
}

// The limit is a share in basis points: 1500 covers discounts up to 15 %.
DiscountApproval approvedUpTo(qint64 basisPoints) {
    return {.userId = QStringLiteral("sup"),
            .name = QStringLiteral("Ana"),
            .maxBasisPoints = basisPoints};
}

}  // namespace

TEST(CartAmounts, LineGrossRoundsHalfUpInExactIntegers) {
    struct Case {
        qint64 thousandths;
        qint64 unitPriceCents;
        qint64 grossCents;
    };
    // Gross is thousandths times price divided by 1000, with halves rounded up: 1500 x 999 =
    // 1,498,500 gives 1498.5 and so 1499. In the last row the product is 10^21, beyond qint64,
    // while the result of 10^18 fits again.
    const Case cases[] = {
        {333, 1000, 333},   // 0.333 kg at R$ 10,00/kg
        {1500, 999, 1499},  // 1498.5 rounds up
        {1, 1, 0},          // 0.001 at one centavo
        {2500, 3, 8},       // 7.5 rounds up
        {2499, 2, 5},       // 4.998
        // 100,000 packs of 10,000 at the largest price: past 64 bits before the division.
        {100'000'000LL * 10'000, 1'000'000'000, 1'000'000'000'000'000'000LL},
    };
    for (const auto& c : cases) {
        auto l = line(c.thousandths, c.unitPriceCents);
        EXPECT_EQ(lineGrossCents(l), c.grossCents) << c.thousandths << " x " << c.unitPriceCents;
        // One centavo more than the gross would give -1 by plain subtraction.
        l.discountCents = c.grossCents + 1;
        EXPECT_EQ(lineTotalCents(l), 0) << "a line total never goes below zero";
    }
}

TEST(CartAmounts, PercentOfRoundsHalfUp) {
    struct Case {
        qint64 cents;
        qint64 basisPoints;
        qint64 result;
    };
    // The result is cents times basis points divided by 10,000: 1005 x 1000 gives 100.5 and so
    // 101, and 1010 x 1500 gives 151.5 and so 152.
    const Case cases[] = {
        {1005, 1000, 101}, {1000, 1500, 150}, {1010, 1500, 152},
        {3, 5000, 2},      {1, 10'000, 1},    {0, 10'000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentOf(c.cents, c.basisPoints), c.result) << c.cents << " @ " << c.basisPoints;
    }
}

TEST(CartAmounts, TotalsApplyTheSaleDiscountCappedAtTheSubtotal) {
    struct Case {
        const char* name;
        Cart cart;
        CartTotals totals;
    };
    // Two lines: 1000 less 100 leaves 900, and 1.5 x 999 rounds to 1499, so the subtotal is 2399
    // and the gross 2499.
    Cart withItemDiscount = cartOf({1000});
    withItemDiscount.lines[0].discountCents = 100;
    withItemDiscount = addLine(withItemDiscount, line(1500, 999, QStringLiteral("kg")));
    // discountBasisPoints is the whole discount as a share of the gross, rounded to the nearest:
    // 101 of 1005 is 1004.98 and gives 1005, and 100 of 2499 is 400.16 and gives 400. Fields a row
    // leaves out must equal their defaults.
    const Case cases[] = {
        {"empty", Cart{}, CartTotals{}},
        {"percent of the subtotal",
         cartOf({1005}, PercentDiscount{1000}),
         {.grossCents = 1005,
          .subtotalCents = 1005,
          .saleDiscountCents = 101,
          .discountCents = 101,
          .totalCents = 904,
          .units = Quantity{1000},
          .discountBasisPoints = 1005}},
        {"amount capped",
         cartOf({1000, 2000}, AmountDiscount{5000}),
         {.grossCents = 3000,
          .subtotalCents = 3000,
          .saleDiscountCents = 3000,
          .discountCents = 3000,
          .totalCents = 0,
          .units = Quantity{2000},
          .discountBasisPoints = 10'000}},
        {"item discount",
         withItemDiscount,
         {.grossCents = 2499,
          .itemDiscountCents = 100,
          .subtotalCents = 2399,
          .discountCents = 100,
          .totalCents = 2399,
          .units = Quantity{2500},
          .discountBasisPoints = 400}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cartTotals(c.cart), c.totals) << c.name;
    }
}

TEST(CartCheck, AsksForApprovalWhenTheDiscountPassesWhatIsAllowed) {
    struct Case {
        const char* name;
        Cart cart;
        DiscountPolicy policy;
        bool needsApproval;
    };
    const DiscountPolicy mayDiscount{.maxPercentWithoutApproval = 10, .operatorMayDiscount = true};
    // Without the permission the 10 % allowance does not count, so even one centavo needs
    // approval.
    const DiscountPolicy mayNot{.maxPercentWithoutApproval = 10, .operatorMayDiscount = false};
    // The share is worked out again from the rounded amounts. 1500 of 15,000 is 1000 basis points,
    // within an approval of 1500; 1500 of 7500 is 2000 and passes it. 15 % of 1010 rounds to 152,
    // a share of 1505, so an approval of 1500 no longer covers it.
    const Case cases[] = {
        {"no discount", cartOf({1000}), mayNot, false},
        {"exactly at the limit", cartOf({10'000}, AmountDiscount{1000}), mayDiscount, false},
        {"one basis point over", cartOf({10'000}, AmountDiscount{1001}), mayDiscount, true},
        {"10 % of 1005 rounds to a share of 1005", cartOf({1005}, PercentDiscount{1000}),
         mayDiscount, true},
        {"fractional limit",
         cartOf({10'000}, AmountDiscount{1050}),
         {.maxPercentWithoutApproval = 10.5, .operatorMayDiscount = true},
         false},
        {"without sale:discount, one centavo", cartOf({10'000}, AmountDiscount{1}), mayNot, true},
        {"approval kept while items are added",
         cartOf({10'000, 5000}, AmountDiscount{1500}, approvedUpTo(1500)), mayNot, false},
        {"approval lost when the share rises",
         cartOf({7500}, AmountDiscount{1500}, approvedUpTo(1500)), mayNot, true},
        {"15 % approved on 1000 becomes 1505 on 1010",
         cartOf({1010}, PercentDiscount{1500}, approvedUpTo(1500)), mayNot, true},
        {"15 % approved on 1000 still covered on 1000",
         cartOf({1000}, PercentDiscount{1500}, approvedUpTo(1500)), mayNot, false},
    };
    for (const auto& c : cases) {
        const auto check = checkCart(c.cart, c.policy);
        // ASSERT stops here on an error, because the next line dereferences the result.
        ASSERT_TRUE(check.has_value()) << c.name;
        EXPECT_EQ(check->needsApproval, c.needsApproval) << c.name;
    }
    // An empty cart is an error of its own, not a cart that needs no approval.
    EXPECT_EQ(checkCart(Cart{}, mayDiscount), std::unexpected(kEmptyCart));
}

TEST(CartLines, LineFromHitTakesPriceCodeAndPackFactor) {
    // Two packs of 12 become 24 units: 2000 x 12 = 24,000 thousandths. The price stays per unit,
    // so the gross is 24 x 449.
    const auto dun = lineFromHit(hitOf(Unit::FD, 449, 12), Quantity{2000}, QStringLiteral("l1"));
    ASSERT_TRUE(dun.has_value());
    EXPECT_EQ(dun->quantity, Quantity{24'000});
    EXPECT_EQ(dun->packFactor, 12);
    EXPECT_EQ(dun->unitPriceCents, 449);
    EXPECT_EQ(dun->priceListId, QStringLiteral("list-1"));
    EXPECT_EQ(dun->code, QStringLiteral("17891234567895"));
    EXPECT_EQ(dun->doseMl, std::nullopt);
    EXPECT_EQ(lineGrossCents(*dun), 24 * 449);

    // The volume is copied from the product's dose; the line above, from a product without one,
    // has no doseMl.
    auto dose = hitOf(Unit::DOSE);
    dose.product.dose = domain::Dose{.baseProductId = QStringLiteral("b"), .volumeMl = 50};
    EXPECT_EQ(lineFromHit(dose, Quantity{1000}, QStringLiteral("l2"))->doseMl, 50);

    // A hit without a price gives no line, rather than a line priced at zero.
    EXPECT_EQ(lineFromHit(hitOf(Unit::UN, std::nullopt), Quantity{1000}, QStringLiteral("l3")),
              std::nullopt);
}

TEST(CartLines, FractionsOnlyForWeighedUnits) {
    struct Case {
        Unit unit;
        qint64 thousandths;
        bool allowed;
    };
    // KG and L take fractions, UN and DOSE only whole thousands. Zero is refused even for a
    // weighed unit.
    const Case cases[] = {
        {Unit::UN, 1500, false}, {Unit::KG, 1500, true},   {Unit::L, 333, true},
        {Unit::UN, 2000, true},  {Unit::DOSE, 500, false}, {Unit::KG, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantityAllowed(hitOf(c.unit), Quantity{c.thousandths}), c.allowed)
            << domain::enumName(c.unit).data() << " " << c.thousandths;
    }
}

TEST(CartLines, AddRemoveDiscountAndCpfReturnNewCarts) {
    const Cart empty;
    const Cart one = addLine(empty, line(1000, 100, QStringLiteral("a")));
    const Cart twice = addLine(one, line(1000, 100, QStringLiteral("b")));
    EXPECT_EQ(twice.lines.size(), 2) << "the same product twice makes two lines";
    EXPECT_TRUE(empty.isEmpty()) << "operations never change their input";

    const Cart full =
        setCustomerCpf(setDiscount(one, AmountDiscount{10}, approvedUpTo(1000)), "52998224725");
    // Removing the last line also drops the discount, its approval and the CPF, so the result
    // equals a new cart.
    EXPECT_EQ(removeLine(full, QStringLiteral("a")), Cart{});
    EXPECT_EQ(removeLine(full, QStringLiteral("unknown")), full);
    // While another line remains, the discount, the approval and the CPF stay as they were.
    EXPECT_EQ(removeLine(addLine(full, line(1000, 5, QStringLiteral("b"))), QStringLiteral("b")),
              full);

    const Cart cleared = setDiscount(full, std::nullopt, approvedUpTo(1000));
    EXPECT_EQ(cleared.discount, std::nullopt);
    EXPECT_EQ(cleared.approval, std::nullopt) << "no approval without a discount";
    EXPECT_EQ(setCustomerCpf(full, std::nullopt).customerCpf, std::nullopt);
}

TEST(CartInput, ParseQuantity) {
    struct Case {
        const char* text;
        std::optional<qint64> thousandths;
    };
    // Comma and dot both mark decimals, with one to three digits after them and at least one
    // before. Outer spaces are ignored. The accepted range runs from 0.001 to 100,000, and the
    // last row, too long for 64 bits, must be refused rather than wrap round.
    const Case cases[] = {
        {"1", 1000},
        {" 2,5 ", 2500},
        {"1.25", 1250},
        {"0,001", 1},
        {"100000", 100'000'000},
        {"012", 12'000},
        {"", {}},
        {"1,", {}},
        {"0", {}},
        {",5", {}},
        {"1,2345", {}},
        {"100000,001", {}},
        {"-1", {}},
        {"1,2,3", {}},
        {"1 5", {}},
        {"abc", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseQuantity(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed ? std::optional(parsed->thousandths) : std::nullopt, c.thousandths)
            << '"' << c.text << '"';
    }
}

TEST(CartInput, ParsePercent) {
    struct Case {
        const char* text;
        std::optional<qint64> basisPoints;
    };
    // The percent sign is required, which makes a bare "10" invalid. At most two decimals are
    // taken, so each accepted value is a whole number of basis points: 12.5 % is 1250. Zero and
    // anything over 100 % are refused.
    const Case cases[] = {
        {"10%", 1000},  {" 12,5 % ", 1250}, {"0.01%", 1}, {"100%", 10'000},
        {"7.25%", 725}, {"10", {}},         {"0%", {}},   {"100,01%", {}},
        {"1,234%", {}}, {"%", {}},          {"-5%", {}},  {"5 %%", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsePercent(QString::fromUtf8(c.text)), c.basisPoints) << '"' << c.text << '"';
    }
}

TEST(CartInput, CustomerCpfParseAndMask) {
    struct Case {
        const char* text;
        std::optional<CustomerCpf> parsed;
    };
    // There are two kinds of empty result: CustomerCpf{} means no CPF was typed, even if
    // separators were, and std::nullopt means the text is invalid. The number ending in 26 has a
    // wrong check digit; the repeated ones satisfy the check-digit sum but are still refused.
    const Case cases[] = {
        {"", CustomerCpf{}},
        {" - . ", CustomerCpf{}},
        {"529.982.247-25", CustomerCpf{QStringLiteral("52998224725")}},
        {"52998224725", CustomerCpf{QStringLiteral("52998224725")}},
        {"529.982.247-26", std::nullopt},
        {"111.111.111-11", std::nullopt},
        {"5299822472", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCustomerCpf(QString::fromUtf8(c.text)), c.parsed) << '"' << c.text << '"';
    }
    // Only the two check digits stay readable.
    EXPECT_EQ(maskCpf(QStringLiteral("52998224725")), QStringLiteral("***.***.***-25"));
}

TEST(CartInput, FormatQuantity) {
    struct Case {
        qint64 thousandths;
        const char* text;
    };
    // Trailing zeros and an unneeded comma are dropped, so 1250 gives "1,25" and 1000 gives "1".
    // Large values get no thousands separator.
    const Case cases[] = {
        {1000, "1"},     {500, "0,5"}, {1250, "1,25"},
        {2125, "2,125"}, {1, "0,001"}, {100'000'000, "100000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatQuantity(Quantity{c.thousandths}), QString::fromUtf8(c.text));
    }
}
