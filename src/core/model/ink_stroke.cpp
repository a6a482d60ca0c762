/*
 * Stores marker lines compactly: coordinates are rounded to whole quarters, and each point is
 * written as its difference from the point before, x then y. toJson and write share quarterPoints
 * and stepBetween, so they round alike and refuse the same strokes. fromJson adds the differences
 * up again and scales by 0.25. Rounding loses detail, so a stroke with coordinates off the grid
 * does not equal its read-back copy unless quantized was applied first.
 */
#include "ink_stroke.h"

#include "value_hash.h"
#include "wire.h"

#include <QJsonArray>

#include <cmath>

namespace quillet {

namespace {

// Wire::roundedInt64 without the call to round(): within ±2^62 the
// conversion truncates exactly, the fraction left is exact, and a half goes
// away from zero, so the result is the same. Runs for every point written.
qint64 quarterPoints(double coordinate)
{
    const double quarters = coordinate * 4;
    // NaN and infinity fail this test too, so the cast below only meets values that fit.
    if (std::fabs(quarters) < 0x1p62) {
        qint64 whole = static_cast<qint64>(quarters);
        // For -0.625, quarters is -2.5: the cast gives -2, the fraction is -0.5 and the result is
        // -3. For 1.3 it is 5.2, which gives 5.
        const double fraction = quarters - static_cast<double>(whole);
        if (fraction >= 0.5)
            ++whole;
        else if (fraction <= -0.5)
            --whole;
        return whole;
    }
    if (auto q = Wire::roundedInt64(quarters))
        return *q;
    throw WireEncodingError(
        QStringLiteral("A stroke coordinate of %1 has no quarter-point form.").arg(coordinate));
}

qint64 stepBetween(qint64 from, qint64 to)
{
    qint64 step = 0;
    // Two values can each fit in 64 bits while their difference does not, say one near each end of
    // the range. The builtin reports this, where a plain subtraction would be undefined behaviour.
    if (__builtin_sub_overflow(to, from, &step))
        throw WireEncodingError(QStringLiteral("A stroke step is too long to be written."));
    return step;
}

double snapped(double coordinate)
{
    // Halves go away from zero, as in quarterPoints: 0.3 becomes 1.2, then 1, then 0.25.
    return std::round(coordinate * 4) * 0.25;
}

} // namespace

InkStroke InkStroke::quantized() const
{
    InkStroke result = *this;
    for (QPointF &point : result.points)
        point = QPointF(snapped(point.x()), snapped(point.y()));
    return result;
}

QJsonObject InkStroke::toJson() const
{
    // An empty "p" cannot be read back, and would fail the whole board that
    // holds it: refuse it here instead.
    if (points.empty())
        throw WireEncodingError(QStringLiteral("A stroke without points cannot be written."));
    QJsonArray steps;
    qint64 previousX = 0;
    qint64 previousY = 0;
    // x values of 1, 1.5 and 1.25 are 4, 6 and 5 quarters and give the steps 4, 2 and -1. Steps
    // are taken between rounded values, so rounding errors do not add up along the line.
    for (const QPointF &point : points) {
        const qint64 qx = quarterPoints(point.x());
        const qint64 qy = quarterPoints(point.y());
        steps.append(Wire::integer(stepBetween(previousX, qx)));
        steps.append(Wire::integer(stepBetween(previousY, qy)));
        previousX = qx;
        previousY = qy;
    }
    QJsonObject object;
    object.insert(QLatin1StringView("c"), ink);
    object.insert(QLatin1StringView("s"), Wire::number(width));
    object.insert(QLatin1StringView("p"), steps);
    return object;
}

InkStroke InkStroke::fromJson(const WireValue &json)
{
    const WireObject object = json.toObject();
    InkStroke stroke;
    stroke.ink = object.string(QLatin1StringView("c"));
    stroke.width = object.number(QLatin1StringView("s"));
    const WireValue pValue = object.value(QLatin1StringView("p"));
    const std::vector<WireValue> steps = pValue.toArray();
    std::vector<qint64> integers;
    integers.reserve(steps.size());
    for (const WireValue &step : steps)
        integers.push_back(step.toInteger());
    // Zero is even, so an empty list needs the size test to be refused.
    if (integers.size() < 2 || integers.size() % 2 != 0)
        pValue.fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("points come in pairs"));

    stroke.points.reserve(integers.size() / 2);
    qint64 sx = 0;
    qint64 sy = 0;
    for (std::size_t i = 0; i < integers.size(); i += 2) {
        if (__builtin_add_overflow(sx, integers[i], &sx) || __builtin_add_overflow(sy, integers[i + 1], &sy))
            pValue.fail(WireDecodingError::Kind::dataCorrupted, QStringLiteral("a point lies out of range"));
        // The sums stay whole quarters and only the copy stored is scaled: steps 4, 2, -1 add up
        // to 4, 6, 5 and give 1, 1.5, 1.25.
        stroke.points.emplace_back(static_cast<double>(sx) * 0.25, static_cast<double>(sy) * 0.25);
    }
    return stroke;
}

bool operator==(const InkStroke &lhs, const InkStroke &rhs)
{
    if (lhs.width != rhs.width || lhs.points.size() != rhs.points.size() ||
        !UnicodeText::equal(lhs.ink, rhs.ink))
        return false;
    // The sizes are known to match here, so one index serves both lists. exactlyEqual is used
    // because QPointF's own == accepts nearly equal coordinates.
    for (std::size_t i = 0; i < lhs.points.size(); ++i) {
        if (!exactlyEqual(lhs.points[i], rhs.points[i]))
            return false;
    }
    return true;
}

size_t qHash(const InkStroke &stroke, size_t seed)
{
    size_t h = ValueHash::ofText(stroke.ink, seed);
    h = ValueHash::ofDouble(stroke.width, h);
    h = ValueHash::combine(h, stroke.points.size());
    for (const QPointF &point : stroke.points)
        h = ValueHash::ofPoint(point, h);
    return h;
}

void InkStroke::write(WireWriter &out) const
{
    // Tested before anything is written. A coordinate that cannot be encoded throws later, with
    // the object and array already open, so the output is then left part written.
    if (points.empty())
        throw WireEncodingError(QStringLiteral("A stroke without points cannot be written."));
    out.beginObject();
    out.key("c");
    out.string(ink);
    out.key("p");
    out.beginArray();
    qint64 previousX = 0;
    qint64 previousY = 0;
    for (const QPointF &point : points) {
        const qint64 qx = quarterPoints(point.x());
        const qint64 qy = quarterPoints(point.y());
        out.integer(stepBetween(previousX, qx));
        out.integer(stepBetween(previousY, qy));
        previousX = qx;
        previousY = qy;
    }
    out.endArray();
    out.key("s");
    out.number(width);
    out.endObject();
}

} // namespace quillet
