#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <variant>

namespace quillet {

// The errors of the core library, each with the sentence shown for it. A
// token that failed to parse is carried whole (callers may compare it), but
// the sentence and what() only ever show its masked form.
class QuilletCoreError : public std::exception {
public:
    struct InvalidToken {
        QString text; // trimmed as the parser saw it; never shown
    };
    struct BadServerResponse {
        int status = 0;
    };
    struct ScriptFailed {
        QString message;
    };
    struct NotConnected {};
    struct TransportClosed {};
    struct Unauthorized {};
    struct ArtworkUnavailable {};

    using Case = std::variant<InvalidToken, BadServerResponse, ScriptFailed, NotConnected, TransportClosed,
                              Unauthorized, ArtworkUnavailable>;

    explicit QuilletCoreError(Case value);

    static QuilletCoreError invalidToken(QString text)
    {
        return QuilletCoreError(InvalidToken{std::move(text)});
    }
    static QuilletCoreError badServerResponse(int status)
    {
        return QuilletCoreError(BadServerResponse{status});
    }
    static QuilletCoreError scriptFailed(QString message)
    {
        return QuilletCoreError(ScriptFailed{std::move(message)});
    }
    static QuilletCoreError notConnected() { return QuilletCoreError(NotConnected{}); }
    static QuilletCoreError transportClosed() { return QuilletCoreError(TransportClosed{}); }
    static QuilletCoreError unauthorized() { return QuilletCoreError(Unauthorized{}); }
    static QuilletCoreError artworkUnavailable() { return QuilletCoreError(ArtworkUnavailable{}); }

    const Case &value() const { return m_value; }
    template <class C> bool is() const { return std::holds_alternative<C>(m_value); }

    // The user-facing sentence; never empty.
    QString errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    // "••••" alone, or the text up to and including its third "." followed by
    // "••••": nothing after the third "." (where a secret would be) is shown.
    static QString maskedToken(const QString &text);

    friend bool operator==(const QuilletCoreError &lhs, const QuilletCoreError &rhs);

private:
    Case m_value;
    QString m_description;
    QByteArray m_what;
};

size_t qHash(const QuilletCoreError &error, size_t seed = 0);

} // namespace quillet
