#pragma once

#include <QString>

#include <cstddef>

namespace quillet {

// Text that the two Macs exchange may arrive composed or decomposed ("é" as one
// code point or as "e" plus a combining accent). Values compare such texts as
// equal while keeping the original text for writing, so nothing is rewritten on
// its way through.
namespace UnicodeText {

// The canonical (NFC) form used for comparing and hashing.
QString canonical(const QString &text);

// True when the two texts are canonically equivalent.
bool equal(const QString &lhs, const QString &rhs);

// A hash that agrees with equal(): canonically equivalent texts hash alike.
size_t hash(const QString &text, size_t seed = 0);

} // namespace UnicodeText
} // namespace quillet
