#pragma once

#include "core/support/date.h"
#include "core/support/unicode_text.h"

#include <QHashFunctions>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillet {

// Small pieces for hashing the model's values so that the hash agrees with
// their equality: text hashes by its canonical form, 0.0 and -0.0 hash alike,
// and an absent optional hashes differently from a present one.
namespace ValueHash {

inline size_t combine(size_t seed, size_t value)
{
    return QtPrivate::QHashCombine()(seed, value);
}

inline size_t ofDouble(double value, size_t seed = 0)
{
    return ::qHash(value == 0.0 ? 0.0 : value, seed);
}

inline size_t ofText(const QString &text, size_t seed = 0)
{
    return UnicodeText::hash(text, seed);
}

inline size_t ofDate(Date date, size_t seed = 0)
{
    return ofDouble(date.secondsSince1970, seed);
}

inline size_t ofPoint(QPointF point, size_t seed = 0)
{
    return combine(ofDouble(point.x(), seed), ofDouble(point.y()));
}

inline size_t ofSize(QSizeF size, size_t seed = 0)
{
    return combine(ofDouble(size.width(), seed), ofDouble(size.height()));
}

template <class T, class HashFn>
size_t ofOptional(const std::optional<T> &value, HashFn hashFn, size_t seed = 0)
{
    if (!value)
        return combine(seed, 0);
    return combine(combine(seed, 1), hashFn(*value));
}

} // namespace ValueHash

// QPointF and QSizeF compare fuzzily; values compare their geometry exactly.
inline bool exactlyEqual(QPointF lhs, QPointF rhs)
{
    return lhs.x() == rhs.x() && lhs.y() == rhs.y();
}

inline bool exactlyEqual(QSizeF lhs, QSizeF rhs)
{
    return lhs.width() == rhs.width() && lhs.height() == rhs.height();
}

inline size_t qHash(Date date, size_t seed)
{
    return ValueHash::ofDate(date, seed);
}

} // namespace quillet
