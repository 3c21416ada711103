// JSON text as answers and stored records carry it: whatever parses must be written back by
// our own writer as Qt's compact writer would, and read back as the same value.
#include <QJsonArray>
#include <QJsonDocument>

#include "core/Json.h"
#include "fuzz/FuzzSupport.h"

using trelva::fuzzing::require;

namespace {

// Qt's compact text, but with U+FEFF escaped as our writer does (Qt writes it as it is, and its
// reader then drops it at a string's start). In UTF-8 those three bytes are only ever U+FEFF.
QByteArray compactAsWritten(const QJsonDocument& document) {
    return document.toJson(QJsonDocument::Compact).replace("\xEF\xBB\xBF", "\\ufeff");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text = trelva::fuzzing::bytesOf(data, size);
    const auto value = trelva::core::parseJson(text);
    if (!value) {
        require(!trelva::core::parseJsonObject(text), "an object out of text that is no JSON");
        return 0;
    }
    const QByteArray written = trelva::core::toJsonText(*value);
    if (value->isObject()) {
        require(written == compactAsWritten(QJsonDocument(value->toObject())),
                "object written unlike Qt's compact text", written);
    } else if (value->isArray()) {
        require(written == compactAsWritten(QJsonDocument(value->toArray())),
                "array written unlike Qt's compact text", written);
    }
    const auto reread = trelva::core::parseJson(written);
    require(reread.has_value(), "written text does not parse", written);
    require(*reread == *value, "written text reads back as another value", written);
    return 0;
}
