#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// The outbox could not create, list, write or delete one of its files. Carries
// the file system's own description.
class OutboxFileError : public std::exception {
public:
    explicit OutboxFileError(QString description)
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
