/*
 * Tells the two kinds of pick apart by the alternative the variant holds, so exactly one of
 * newPoint and editedItem has a value.
 */
#include "carousel_pick.h"

#include "app/composers/carousel_assets.h"
#include "core/support/decimal_text.h"

namespace quillet {

std::optional<QPointF> CarouselPick::newPoint() const
{
    if (const auto *point = std::get_if<QPointF>(&m_value))
        return *point;
    return std::nullopt;
}

std::optional<QUuid> CarouselPick::editedItem() const
{
    if (const auto *item = std::get_if<QUuid>(&m_value))
        return *item;
    return std::nullopt;
}

QString CarouselPick::id() const
{
    if (const auto *point = std::get_if<QPointF>(&m_value))
        return QStringLiteral("new-") + decimalText(point->x()) + u'-' + decimalText(point->y());
    return CarouselAssets::idText(std::get<QUuid>(m_value));
}

bool operator==(const CarouselPick &lhs, const CarouselPick &rhs)
{
    // Past this check both sides hold the same alternative, so the std::get calls below cannot
    // throw.
    if (lhs.m_value.index() != rhs.m_value.index())
        return false;
    if (const auto *point = std::get_if<QPointF>(&lhs.m_value)) {
        const QPointF other = std::get<QPointF>(rhs.m_value);
        // QPointF's own equality is fuzzy, so the coordinates are compared one by one.
        return point->x() == other.x() && point->y() == other.y();
    }
    return std::get<QUuid>(lhs.m_value) == std::get<QUuid>(rhs.m_value);
}

} // namespace quillet
