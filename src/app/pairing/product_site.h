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
    // Whether `host` is one of the two domains or a sub-domain of either:
    // the whole host, or the part after a dot ("www.quillet.app"), never a
    // host that merely ends in the same letters ("evilquillet.app").
    bool isOurHost(const QString &host) const
    {
        return isWithin(host, currentDomain) || isWithin(host, formerDomain);
    }

    static bool isWithin(const QString &host, const QString &domain)
    {
        if (domain.isEmpty() || !host.endsWith(domain, Qt::CaseInsensitive))
            return false;
        const qsizetype rest = host.size() - domain.size();
        return rest == 0 || (rest > 1 && host.at(rest - 1) == u'.');
    }

    static const ProductSite &standard()
    {
        static const ProductSite site{QStringLiteral("quillet.app"), QStringLiteral("plimsy.app")};
        return site;
    }
};

} // namespace quillet
