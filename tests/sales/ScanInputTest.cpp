/*
 * Runs tables of typed text and keystroke times through the scan field's parser, barcode check and
 * burst detector. Text becomes nothing, a quantity, a term with or without a quantity, or an
 * invalid entry, with quantities held in thousandths. The barcode check takes the same raw text as
 * the parser, while the detector sees times alone, so each can be changed and tested apart.
 */
#include <gtest/gtest.h>

#include "sales/ScanInput.h"

using namespace trelva::sales;
using trelva::domain::Quantity;
using Kind = ScanInput::Kind;

TEST(ScanInput, ParsesMultipliersAndTerms) {
    struct Case {
        const char* text;
        ScanInput expected;
    };
    // Fields left out of an expected value keep their defaults and are compared too. Comma and
    // point both mark decimals, so "2,5x" gives 2500; a fourth decimal or a zero multiplier makes
    // the entry invalid.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"3*", {.kind = Kind::Quantity, .quantity = Quantity{3000}}},
        {"2,5x", {.kind = Kind::Quantity, .quantity = Quantity{2500}}},
        {"3 x arroz", {.kind = Kind::Term, .term = "arroz", .quantity = Quantity{3000}}},
        {"12x4", {.kind = Kind::Term, .term = "4", .quantity = Quantity{12'000}}},
        {"3*7891234567895",
         {.kind = Kind::Term, .term = "7891234567895", .quantity = Quantity{3000}}},
        {"1.5X  cerveja lata ",
         {.kind = Kind::Term, .term = "cerveja lata", .quantity = Quantity{1500}}},
        {" arroz ", {.kind = Kind::Term, .term = "arroz"}},
        {"7891234567895", {.kind = Kind::Term, .term = "7891234567895"}},
        {"a*b", {.kind = Kind::Invalid}},
        {"0*abc", {.kind = Kind::Invalid}},
        {"1,2345*", {.kind = Kind::Invalid}},
        {"*", {.kind = Kind::Invalid}},
        {"arroz*", {.kind = Kind::Invalid}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseScanInput(QString::fromUtf8(c.text)), c.expected) << '"' << c.text << '"';
    }
}

TEST(ScanInput, ScannedBarcodeIsATermWithAValidCheckDigit) {
    struct Case {
        const char* text;
        bool barcode;
    };
    // The digits before the last of 7891234567895 weigh 36 + 3 × 33 = 135, so the check digit is 5
    // and an ending of 6 fails.
    const Case cases[] = {
        {"7891234567895", true}, {"3*7891234567895", true}, {"7891234567896", false},
        {"96385074", true},      {"arroz", false},          {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isScannedBarcode(QString::fromUtf8(c.text)), c.barcode) << c.text;
    }
}

TEST(ScanInput, BurstDetectorTellsAScannerFromAPerson) {
    const auto evenly = [](int keystrokes, qint64 gapMs, qint64 startMs = 1000) {
        QList<qint64> times;
        for (int i = 0; i < keystrokes; ++i) {
            times.append(startMs + i * gapMs);
        }
        return times;
    };
    const auto joined = [](QList<qint64> first, const QList<qint64>& second) {
        first.append(second);
        return first;
    };
    struct Case {
        const char* name;
        QList<qint64> times;
        bool scan;
    };
    // The last burst decides. Four keys end at 1030, so a second half from 1130 joins them: eight
    // keys, 160 ms over seven gaps, about 23 ms on average. From 1131 only four keys remain.
    const Case cases[] = {
        {"ten keys 10 ms apart", evenly(10, 10), true},
        {"ten keys 50 ms apart", evenly(10, 50), false},
        {"seven keys 10 ms apart", evenly(7, 10), false},
        {"eight keys 10 ms apart", evenly(8, 10), true},
        {"average exactly 35 ms", evenly(8, 35), false},
        {"average 34 ms", evenly(8, 34), true},
        {"typing, a pause, then a scan", joined(evenly(5, 300), evenly(9, 10, 5000)), true},
        {"a scan, a pause, then typing", joined(evenly(9, 10), evenly(3, 10, 5000)), false},
        {"a gap of exactly 100 ms joins two halves into one scan",
         joined(evenly(4, 10), evenly(4, 10, 1130)), true},
        {"a gap of 101 ms splits them", joined(evenly(4, 10), evenly(4, 10, 1131)), false},
        {"nothing typed", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScannerBurstDetector::isScan(c.times), c.scan) << c.name;
    }
}
