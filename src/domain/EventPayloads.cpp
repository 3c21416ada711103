/*
 * Picks the handler for an event by its wire name and runs it on a JSON payload. The name is
 * parsed to an EventType, whose value indexes a compile-time table of function pointers, and each
 * public function calls one pointer of the entry found. Both handlers decode through the record's
 * own fromJson, so they apply the same rules; only normalizing goes on to serialize the record.
 */
#include "domain/EventPayloads.h"

namespace trelva::domain {

namespace {

// What can be done with a payload of one type, for every type in EventType's order.
struct PayloadLayout {
    std::expected<QJsonObject, ValidationError> (*normalize)(const QJsonObject&);
    std::optional<ValidationError> (*validate)(const QJsonObject&);
};

// The lambdas capture nothing, which lets them convert to plain function pointers.
template <class Payload>
constexpr PayloadLayout layoutOf() {
    return {[](const QJsonObject& payload) -> std::expected<QJsonObject, ValidationError> {
                auto record = Payload::fromJson(payload);
                if (!record) {
                    return std::unexpected(std::move(record.error()));
                }
                // Writing back the decoded record, not the input, is what carries defaults and
                // normalized text into the result.
                return record->toJson();
            },
            [](const QJsonObject& payload) -> std::optional<ValidationError> {
                auto record = Payload::fromJson(payload);
                return record ? std::nullopt : std::optional(std::move(record.error()));
            }};
}

constexpr std::array<PayloadLayout, 6> kLayouts{
    layoutOf<HeartbeatPayload>(),     layoutOf<CashOpenedPayload>(),
    layoutOf<CashMovementPayload>(),  layoutOf<CashClosedPayload>(),
    layoutOf<SaleCompletedPayload>(), layoutOf<SaleCanceledPayload>()};
// Compares counts only; the order of the entries must be kept by hand.
static_assert(kLayouts.size() == EnumNames<EventType>::names.size());

std::expected<const PayloadLayout*, ValidationError> layoutFor(QStringView type) {
    const auto eventType = parseEnum<EventType>(type);
    if (!eventType) {
        return std::unexpected(
            ValidationError{{{QStringLiteral("type"), QString(wire::codes::invalidEnum)}}});
    }
    return &kLayouts.at(static_cast<std::size_t>(*eventType));
}

}  // namespace

std::expected<QJsonObject, ValidationError> normalizeEventPayload(QStringView type,
                                                                  const QJsonObject& payload) {
    const auto layout = layoutFor(type);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    return (*layout)->normalize(payload);
}

std::optional<ValidationError> validateEventPayload(QStringView type, const QJsonObject& payload) {
    const auto layout = layoutFor(type);
    return layout ? (*layout)->validate(payload) : std::optional(layout.error());
}

}  // namespace trelva::domain
