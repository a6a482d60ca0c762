#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// The base of our error types that carry one plain description: what() gives
// it as UTF-8 for logs and test output.
class DescribedError : public std::exception {
public:
    explicit DescribedError(QString description)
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
