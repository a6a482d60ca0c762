#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// A value cannot be written in the wire form (a number that is not finite, a
// date or quarter-point value outside the signed 64-bit range). Nothing is
// written when this is thrown.
class WireEncodingError : public std::exception {
public:
    explicit WireEncodingError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace quillet
