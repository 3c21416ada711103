#pragma once

#include <QString>
#include <optional>

#include "domain/CatalogRecords.h"
#include "domain/Enumerations.h"

namespace trelva::catalog {

// The price in force of a product in this store, from the default price list.
struct EffectivePrice {
    qint64 amountCents = 0;
    QString priceListId = {};
    bool storeSpecific = false;  // the price record names this store
    QString validFrom = {};

    bool operator==(const EffectivePrice&) const = default;
};

enum class MatchedBy { Code, Sku, Name };

// A product found in the catalogue, as the cart and the screens receive it.
struct CatalogHit {
    domain::Product product = {};
    std::optional<QString> brandName = {};
    std::optional<QString> categoryName = {};
    std::optional<EffectivePrice> price = {};  // none: the product cannot be sold now
    MatchedBy matchedBy = MatchedBy::Name;
    qint64 packFactor = 1;                    // sale units in the package the code names
    std::optional<QString> matchedCode = {};  // the code key that matched; none for word matches
    std::optional<domain::ProductCodeType> codeType = {};
};

}  // namespace trelva::catalog
