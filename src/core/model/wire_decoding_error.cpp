/*
 * Composes the full message once, in the constructor, and keeps it as bytes, because what()
 * returns a pointer that must stay valid as long as the error lives.
 */
#include "wire_decoding_error.h"

namespace quillet {

WireDecodingError::WireDecodingError(Kind kind, QString codingPath, QString description)
    : m_kind(kind), m_codingPath(std::move(codingPath)), m_description(std::move(description))
{
    // Reads the members, since the parameters have already been moved from.
    const QString where = m_codingPath.isEmpty() ? QStringLiteral("the top level") : m_codingPath;
    m_what = QStringLiteral("%1 (at %2)").arg(m_description, where).toUtf8();
}

} // namespace quillet
