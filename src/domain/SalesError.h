#pragma once

#include <QLatin1StringView>
#include <QString>
#include <exception>
#include <stdexcept>

namespace trelva::domain {

// A refusal of a business service: the operator can act on it (open the cash, ask a supervisor,
// type another amount). Nothing was written. what() is the code. Each layer declares its own
// codes and raises them through its own kind (cash::CashError, sales::SaleError); callers that
// only show the text catch this one. The operator's text of a code is the catalogue key
// "pdv:salesErrors.<code>".
class SalesError : public std::runtime_error {
public:
    QLatin1StringView code() const { return m_code; }

protected:
    explicit SalesError(QLatin1StringView code);

private:
    QLatin1StringView m_code;
};

// The catalogue key of the text to show for a failure of a business service: the SalesError's
// own, "pdv:salesErrors.unknown" for anything else.
QString salesErrorMessageKey(const std::exception& error);

}  // namespace trelva::domain
