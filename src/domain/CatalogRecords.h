/*
 * Describes catalogue records as plain structs, each with a fields function that names a JSON key
 * once, beside the member it belongs to and the rule for its value. wire::decode and
 * wire::writeRecord are given only the record type or the record, so fromJson and toJson hold no
 * key lists of their own. Product nests its attributes, fiscal data, dose, codes and price, while
 * Price and Category point to other records by id. Rules that span two members sit in check
 * functions, which report an issue against one key.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <expected>
#include <optional>

#include "domain/ValidationError.h"
#include "domain/Wire.h"

// Catalogue records, as the `data` of pull changes.
namespace trelva::domain {

// Every member optional; closed.
struct ProductAttributes {
    std::optional<QString> country;
    std::optional<QString> region;
    std::optional<QString> grape;
    std::optional<qint64> vintage;
    std::optional<QString> style;
    std::optional<double> abv;
    std::optional<qint64> volumeMl;

    static constexpr wire::Members members = wire::Members::Closed;
    // Both parameters are deduced, so one list can take the mutable record that reading fills as
    // well as the const one that toJson passes on. Key, member and rule stay together in both
    // directions.
    static void fields(auto& io, auto& r) {
        io("country", r.country, wire::optional(wire::text(60)));
        io("region", r.region, wire::optional(wire::text(80)));
        io("grape", r.grape, wire::optional(wire::text(80)));
        io("vintage", r.vintage, wire::optional(wire::intRange(1800, 2200)));
        io("style", r.style, wire::optional(wire::text(60)));
        io("abv", r.abv, wire::optional(wire::numberRange(0, 100)));
        io("volumeMl", r.volumeMl, wire::optional(wire::intRange(1, 100'000)));
    }
    bool operator==(const ProductAttributes&) const = default;
};

// Fiscal data of a product; exactly one of csosn (Simples Nacional) and cst is set.
struct ProductFiscal {
    QString ncm;
    std::optional<QString> cest;
    qint64 origin = 0;
    // The same 5102 is handed to withDefault in fields. Change both together, or a record built in
    // code and one read without the key would differ.
    QString cfop = QStringLiteral("5102");
    std::optional<QString> csosn;
    std::optional<QString> cst;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        using wire::codes::invalidFormat;
        // The normaliser returns the code without separators and that is the text the record
        // keeps: 2204.21.00 becomes 22042100.
        io("ncm", r.ncm, wire::NormalizedString{normalizeNcm, invalidFormat});
        io("cest", r.cest,
           wire::nullWhenMissing(wire::NormalizedString{normalizeCest, invalidFormat}));
        io("origin", r.origin, wire::withDefault(wire::intRange(0, kMaxProductOrigin), 0));
        io("cfop", r.cfop,
           wire::withDefault(wire::NormalizedString{normalizeCfop, invalidFormat},
                             QStringLiteral("5102")));
        io("csosn", r.csosn,
           wire::nullWhenMissing(wire::CheckedString{isValidCsosn, invalidFormat}));
        io("cst", r.cst, wire::nullWhenMissing(wire::CheckedString{isValidCst, invalidFormat}));
    }
    static void check(wire::Reader& reader, const ProductFiscal& r) {
        // Comparing the two flags catches both wrong cases at once: neither code set (false ==
        // false) and both set (true == true). The issue is filed under csosn in either case.
        if (r.csosn.has_value() == r.cst.has_value()) {
            reader.issue("csosn", wire::codes::csosnOrCstRequired);
        }
    }
    bool operator==(const ProductFiscal&) const = default;
};

// A dose is poured from a base product (a bottle).
struct Dose {
    // Only the form of the id is checked here. Whether the base product exists can't be told from
    // this record alone.
    QString baseProductId;
    qint64 volumeMl = 0;

    static constexpr wire::Members members = wire::Members::Closed;
    static void fields(auto& io, auto& r) {
        io("baseProductId", r.baseProductId, wire::uuid);
        io("volumeMl", r.volumeMl, wire::intRange(1, 1'000));
    }
    bool operator==(const Dose&) const = default;
};

// One of the codes in Product::codes. The code passes through two rules: the permitted characters,
// which fields applies to every type, and the check digit, which check asks of bar codes only.
struct ProductCode {
    QString id;
    ProductCodeType type = ProductCodeType::Internal;
    QString code;
    qint64 packFactor = 1;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("type", r.type, wire::oneOf<ProductCodeType>);
        io("code", r.code, wire::CheckedString{isValidProductCode, wire::codes::invalidFormat});
        io("packFactor", r.packFactor, wire::intRange(1, 10'000));
    }
    // Bar codes (EAN on units, DUN on packs) carry a GS1 check digit.
    static void check(wire::Reader& reader, const ProductCode& r) {
        // Internal codes skip this test and so may hold letters, dots, hyphens and underscores.
        // Any other type, including one added to the enumeration later, must pass it.
        if (r.type != ProductCodeType::Internal && !isValidGtin(r.code)) {
            reader.issue("code", wire::codes::gtinInvalid);
        }
    }
    bool operator==(const ProductCode&) const = default;
};

// The price in force that the server attaches to a product.
struct ProductPrice {
    // Neither a product id nor an end date is held, as this price belongs to the Product around
    // it. The Price record, which is decoded by itself, has both.
    QString priceListId;
    qint64 amountCents = 0;
    bool storeSpecific = false;
    QString validFrom;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("priceListId", r.priceListId, wire::uuid);
        io("amountCents", r.amountCents, wire::cents);
        io("storeSpecific", r.storeSpecific, wire::boolean);
        io("validFrom", r.validFrom, wire::timestamp);
    }
    bool operator==(const ProductPrice&) const = default;
};

// A product with its nested records, so that one fromJson or toJson call covers the whole tree.
// The nested types have no fromJson of their own and are reached through the wire::record entries
// in fields.
struct Product {
    QString id;
    QString sku;
    QString name;
    std::optional<QString> description;
    std::optional<QString> categoryId;
    std::optional<QString> brandId;
    Unit unit = Unit::UN;
    bool controlsExpiry = false;
    bool active = true;
    ProductAttributes attributes;
    ProductFiscal fiscal;
    std::optional<Dose> dose;
    QList<ProductCode> codes;
    std::optional<ProductPrice> price;  // null when the record has none
    // Timestamps are held as text, so operator== compares their spelling: values ending in
    // 10:00:00Z and 10:00:00.0Z name the same instant and still make two records unequal.
    QString createdAt;
    QString updatedAt;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        // No length is named for sku and name, unlike the text(n) rules of the attributes.
        io("sku", r.sku, wire::string);
        io("name", r.name, wire::string);
        io("description", r.description, wire::orNull(wire::string));
        io("categoryId", r.categoryId, wire::orNull(wire::uuid));
        io("brandId", r.brandId, wire::orNull(wire::uuid));
        io("unit", r.unit, wire::oneOf<Unit>);
        io("controlsExpiry", r.controlsExpiry, wire::boolean);
        io("active", r.active, wire::boolean);
        io("attributes", r.attributes, wire::record<ProductAttributes>);
        io("fiscal", r.fiscal, wire::record<ProductFiscal>);
        io("dose", r.dose, wire::orNull(wire::record<Dose>));
        io("codes", r.codes, wire::arrayOf(wire::record<ProductCode>));
        // The only member of Product read with nullWhenMissing, so the key may be absent
        // altogether. The other nullable members use orNull.
        io("price", r.price, wire::nullWhenMissing(wire::record<ProductPrice>));
        io("createdAt", r.createdAt, wire::timestamp);
        io("updatedAt", r.updatedAt, wire::timestamp);
    }
    // Doses, and only doses, say which bottle they are poured from.
    static void check(wire::Reader& reader, const Product& r) {
        // Unequal flags cover both directions: unit DOSE without a dose (true != false) and a dose
        // on any other unit (false != true).
        if ((r.unit == Unit::DOSE) != r.dose.has_value()) {
            reader.issue("dose", wire::codes::doseRequiresUnitDose);
        }
    }
    // The result holds either a Product or a ValidationError, so test it before taking the value.
    static std::expected<Product, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Product>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Product&) const = default;
};

// The price of one product in one price list. Each member is checked by itself; how validFrom and
// validTo relate is not among this record's rules.
struct Price {
    QString id;
    QString priceListId;
    QString productId;
    std::optional<QString> storeId;  // null: valid in every store
    qint64 amountCents = 0;
    QString validFrom;
    std::optional<QString> validTo;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("priceListId", r.priceListId, wire::uuid);
        io("productId", r.productId, wire::uuid);
        io("storeId", r.storeId, wire::orNull(wire::uuid));
        io("amountCents", r.amountCents, wire::cents);
        io("validFrom", r.validFrom, wire::timestamp);
        io("validTo", r.validTo, wire::orNull(wire::timestamp));
    }
    static std::expected<Price, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Price>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Price&) const = default;
};

// Categories form a tree through parentId. The parent is held as an id and not looked up here, so
// a child can be decoded before its parent.
struct Category {
    QString id;
    std::optional<QString> parentId;
    QString name;
    bool active = true;
    qint64 sortOrder = 0;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("parentId", r.parentId, wire::orNull(wire::uuid));
        io("name", r.name, wire::string);
        io("active", r.active, wire::boolean);
        io("sortOrder", r.sortOrder, wire::integer);
    }
    static std::expected<Category, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Category>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Category&) const = default;
};

// The record pattern at its shortest. A member added to a struct needs its line in fields too;
// otherwise the JSON side doesn't know it, while the defaulted operator== already compares it.
struct Brand {
    QString id;
    QString name;
    bool active = true;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("name", r.name, wire::string);
        io("active", r.active, wire::boolean);
    }
    static std::expected<Brand, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<Brand>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const Brand&) const = default;
};

struct PriceList {
    QString id;
    QString name;
    PriceListKind kind = PriceListKind::Retail;
    // A flag on each list, so one record can't show whether another list is marked as default too;
    // that takes the whole set.
    bool isDefault = false;
    bool active = true;

    static constexpr wire::Members members = wire::Members::Open;
    static void fields(auto& io, auto& r) {
        io("id", r.id, wire::uuid);
        io("name", r.name, wire::string);
        io("kind", r.kind, wire::oneOf<PriceListKind>);
        io("isDefault", r.isDefault, wire::boolean);
        io("active", r.active, wire::boolean);
    }
    static std::expected<PriceList, ValidationError> fromJson(const QJsonValue& json) {
        return wire::decode<PriceList>(json);
    }
    QJsonObject toJson() const { return wire::writeRecord(*this); }
    bool operator==(const PriceList&) const = default;
};

}  // namespace trelva::domain
