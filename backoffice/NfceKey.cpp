/*
 * Builds the 44-digit access key by joining the zero-padded parts and appending a modulo-11 digit
 * computed over them.
 */
#include "NfceKey.h"

namespace trelva::backoffice {

int accessKeyCheckDigit(QStringView digits43) {
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits43.size() - 1; i >= 0; --i) {
        sum += digits43.at(i).digitValue() * weight;
        // After 9 the weight returns to 2, so the ninth digit from the right weighs 2 again. For
        // the digits 12 the sum is 2*2 + 1*3 = 7, and the check digit is 11 - 7 = 4.
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int remainder = sum % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

QString buildAccessKey(const NfceKeyParts& parts) {
    const QString body = QStringLiteral("%1%2%3%4%5%6%7%8%9")
                             .arg(parts.ufCode, 2, 10, QLatin1Char('0'))
                             .arg(parts.year % 100, 2, 10, QLatin1Char('0'))
                             .arg(parts.month, 2, 10, QLatin1Char('0'))
                             .arg(parts.cnpj)
                             .arg(parts.model, 2, 10, QLatin1Char('0'))
                             .arg(parts.series, 3, 10, QLatin1Char('0'))
                             .arg(parts.number, 9, 10, QLatin1Char('0'))
                             .arg(parts.emissionType)
                             .arg(parts.numericCode, 8, 10, QLatin1Char('0'));
    return body + QString::number(accessKeyCheckDigit(body));
}

}  // namespace trelva::backoffice
