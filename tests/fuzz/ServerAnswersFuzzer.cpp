// Answers of the server as the API client reads them: a pull page, a push answer, or an error
// answer with its problem-details body and Retry-After header. The first byte picks what the
// server answered; the text up to the first line break is the Retry-After header (none without
// a line break), the rest is the body.
#include <QJsonValue>
#include <array>

#include "core/Json.h"
#include "domain/Operations.h"
#include "fuzz/FuzzSupport.h"
#include "server/ApiError.h"

namespace {

using namespace trelva::domain;
using namespace trelva::server;
using trelva::fuzzing::require;

constexpr auto kErrorStatuses =
    std::to_array({400, 401, 403, 404, 409, 413, 422, 423, 429, 500, 502, 503});
// Any fixed moment: Retry-After dates are measured against it.
constexpr qint64 kNowMs = 1'772'366'400'000;  // 2026-03-01T12:00:00Z

template <class Answer>
void readAnswer(const std::optional<QJsonValue>& body) {
    const auto answer = Answer::fromJson(body.value_or(QJsonValue(QJsonValue::Undefined)));
    require(answer.has_value() || !answer.error().issues.isEmpty(),
            "a refused answer without an issue");
}

void readErrorAnswer(int status, const std::optional<QByteArray>& retryAfter,
                     const std::optional<QJsonValue>& body) {
    const auto retryAfterMs = parseRetryAfterMs(retryAfter, kNowMs);
    require(!retryAfterMs || *retryAfterMs >= 0, "a negative Retry-After");
    const ApiError error = apiErrorFromAnswer(status, body, retryAfterMs);
    require(error.status() == status, "an error answer under another status");
    require(error.retryAfterMs() == retryAfterMs, "an error answer lost its Retry-After");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest = trelva::fuzzing::bytesOf(data + 1, size - 1);
    const qsizetype lineEnd = rest.indexOf('\n');
    const auto retryAfter =
        lineEnd < 0 ? std::nullopt : std::optional<QByteArray>(rest.first(lineEnd));
    const QByteArray bodyText = lineEnd < 0 ? rest : rest.sliced(lineEnd + 1);
    // As the API client reads a body: nothing when empty, else its JSON (nothing when not JSON).
    const auto body = bodyText.isEmpty() ? std::nullopt : trelva::core::parseJson(bodyText);

    const std::size_t kind = data[0] % (kErrorStatuses.size() + 2);
    if (kind == 0) {
        readAnswer<PullAnswer>(body);
    } else if (kind == 1) {
        readAnswer<PushAnswer>(body);
    } else {
        readErrorAnswer(kErrorStatuses[kind - 2], retryAfter, body);
    }
    return 0;
}
