#pragma once

#include <QString>

namespace quillet {

// Where the product lives on the web: the domain its share links are made on
// and the domain it had before, whose links still work. Both are written in
// lower case. Settings of the product, gathered here so that links are built
// and recognised from the same two values.
struct ProductSite {
    QString currentDomain;
    QString formerDomain;

    // "https://" and the current domain: where links are made when nothing
    // else says where.
    QString origin() const { return QStringLiteral("https://") + currentDomain; }
    // Whether `host` is one of the two domains or a sub-domain of either (a
    // plain suffix test, as the links have always been read).
    bool isOurHost(const QString &host) const
    {
        return host.endsWith(currentDomain) || host.endsWith(formerDomain);
    }

    static const ProductSite &standard()
    {
        static const ProductSite site{QStringLiteral("quillet.app"), QStringLiteral("plimsy.app")};
        return site;
    }
};

} // namespace quillet
