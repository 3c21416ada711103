#pragma once

#include <QList>
#include <QString>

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
    // The demo PINs are fixed here so that the demo script and its notes can quote them.
    static QList<SeededOperator> operators();
};

// GS1 check digit appended to the given digits (12 for an EAN-13, 13 for a DUN-14).
QString withGtinCheckDigit(const QString& digits);

}  // namespace trelva::backoffice
