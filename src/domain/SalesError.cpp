/*
 * Builds refusals and finds their catalogue keys. code() only views the caller's characters, which
 * must therefore outlive the exception, while what() owns a copy.
 */
#include "domain/SalesError.h"

namespace trelva::domain {

SalesError::SalesError(QLatin1StringView code)
    : std::runtime_error(std::string(code.data(), static_cast<std::size_t>(code.size()))),
      m_code(code) {}

QString salesErrorMessageKey(const std::exception& error) {
    const auto* refusal = dynamic_cast<const SalesError*>(&error);
    return QStringLiteral("pdv:salesErrors.") +
           (refusal ? QString(refusal->code()) : QStringLiteral("unknown"));
}

}  // namespace trelva::domain
