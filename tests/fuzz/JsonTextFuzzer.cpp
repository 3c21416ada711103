// JSON text as answers and stored records carry it: whatever parses must be written back by
// our own writer as Qt's compact writer would, and read back as the same value.
#include <QJsonArray>
#include <QJsonDocument>

#include "core/Json.h"
#include "fuzz/FuzzSupport.h"

using trelva::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text = trelva::fuzzing::bytesOf(data, size);
    const auto value = trelva::core::parseJson(text);
    if (!value) {
        require(!trelva::core::parseJsonObject(text), "an object out of text that is no JSON");
        return 0;
    }
    const QByteArray written = trelva::core::toJsonText(*value);
    if (value->isObject()) {
        require(written == QJsonDocument(value->toObject()).toJson(QJsonDocument::Compact),
                "object written unlike Qt's compact text", written);
    } else if (value->isArray()) {
        require(written == QJsonDocument(value->toArray()).toJson(QJsonDocument::Compact),
                "array written unlike Qt's compact text", written);
    }
    const auto reread = trelva::core::parseJson(written);
    require(reread.has_value(), "written text does not parse", written);
    require(*reread == *value, "written text reads back as another value", written);
    return 0;
}
