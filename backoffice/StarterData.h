#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace trelva::backoffice {

class BackOffice;

// An operator of the demonstration data, with the PIN to type at the terminal.
struct SeededOperator {
    QString code;
    QString pin;
    QString name;
    QString roleName;
    bool storeAccess = true;
};

// Fixed ids of the demonstration data, for tests and demos that name them.
namespace seed {
QString id(int kind, int number);
inline constexpr int kProduct = 10;
inline constexpr int kPrice = 11;
// Generated products and their prices (see Seed::writeGenerated), numbered from 1.
inline constexpr int kGeneratedProduct = 30;
inline constexpr int kGeneratedPrice = 31;
QString tenantId();
QString storeId();
QString retailListId();
}  // namespace seed

// The demonstration data of a drinks shop: one tenant and store in São Paulo, default
// settings, a retail price list, categories, brands, a catalogue of drinks with bar codes,
// packs, doses, ice by the kilogram and prices, and three operators. Written once, in one
// transaction; a back office that already holds a tenant is left as it is.
class Seed {
public:
    static bool isSeeded(BackOffice& backOffice);
    static void write(BackOffice& backOffice);
    // Store-scale catalogues for demos and measurements: generated products 1..count of the
    // drinks the demo sells, each with an EAN-13, the demo's categories, brands and tax
    // profiles and a retail price, written where missing in one transaction after the
    // demonstration data. Products already there (deleted ones too) are left as they are.
    // Returns how many live generated products the catalogue holds.
    static qsizetype writeGenerated(BackOffice& backOffice, int count);
    // The generated product `number` with its retail price, as writeGenerated puts them.
    static QJsonObject generatedProduct(int number);
    static QJsonObject generatedPrice(int number);
    // The demo PINs are fixed here so that the demo script and its notes can quote them.
    static QList<SeededOperator> operators();
};

inline constexpr int kMaxGeneratedProducts = 200'000;
// The count given to --seed-products: a whole number from 1 to kMaxGeneratedProducts, digits
// only.
std::optional<int> parseGeneratedProductCount(QStringView text);

// GS1 check digit appended to the given digits (12 for an EAN-13, 13 for a DUN-14).
QString withGtinCheckDigit(const QString& digits);

}  // namespace trelva::backoffice
