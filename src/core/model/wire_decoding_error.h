#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillet {

// Reading a JSON document failed. Names the key path of the value that failed
// ("items[2].payload.mediaId") so a bad snapshot or message can be traced.
class WireDecodingError : public std::exception {
public:
    enum class Kind {
        keyNotFound,   // a required key is missing
        valueNotFound, // a required value is null
        typeMismatch,  // a value of the wrong JSON type
        dataCorrupted, // the right type but an unacceptable value
    };

    WireDecodingError(Kind kind, QString codingPath, QString description);

    Kind kind() const { return m_kind; }
    const QString &codingPath() const { return m_codingPath; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
    QByteArray m_what;
};

} // namespace quillet
