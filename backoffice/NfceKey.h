#pragma once

#include <QString>

namespace trelva::backoffice {

// The parts of an NFC-e access key, in key order.
struct NfceKeyParts {
    int ufCode = 35;  // IBGE code of the issuer's state (SP)
    int year = 0;     // two digits
    int month = 0;
    QString cnpj;  // 14 digits
    int model = 65;
    int series = 1;
    qint64 number = 0;       // up to 9 digits
    int emissionType = 1;    // 1 normal, 9 offline contingency
    qint64 numericCode = 0;  // 8 digits
};

// The modulo-11 check digit over the 43 digits: weights 2 to 9 from the right, repeating;
// a remainder of 0 or 1 gives 0.
int accessKeyCheckDigit(QStringView digits43);

// 44 digits: the 43 of the parts followed by their check digit.
QString buildAccessKey(const NfceKeyParts& parts);

}  // namespace trelva::backoffice
