/*
 * Builds the sentence for each error case and defines when two errors are equal. The constructor
 * makes the sentence and its UTF-8 bytes once, so what() can hand out a pointer into stored bytes
 * without allocating. Equality and hashing look at the case and its data, not at the sentence,
 * because two different tokens can share one masked form.
 */
#include "quillet_core_error.h"

#include "core/model/value_hash.h"

namespace quillet {

namespace {

// A fixed number of bullets, so the mask does not give away the length of what it hides.
const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022");

// Merges the lambdas' call operators into one overload set for std::visit. An error case without a
// lambda here fails to compile.
template <class... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

QString describe(const QuilletCoreError::Case &value)
{
    using E = QuilletCoreError;
    return std::visit(
        Overloaded{
            [](const E::InvalidToken &c) {
                return QStringLiteral("Not a join token: ") + E::maskedToken(c.text);
            },
            [](const E::BadServerResponse &c) {
                return QStringLiteral("The server answered %1.").arg(c.status);
            },
            [](const E::ScriptFailed &c) {
                return QStringLiteral("Could not read the music player: ") + c.message;
            },
            [](const E::NotConnected &) { return QStringLiteral("Not connected to the room."); },
            [](const E::TransportClosed &) { return QStringLiteral("The connection closed."); },
            [](const E::Unauthorized &) {
                return QStringLiteral("The room refused this computer's token; it has been replaced.");
            },
            [](const E::ArtworkUnavailable &) { return QStringLiteral("No artwork found for this track."); },
        },
        value);
}

} // namespace

// Each member is built from the one before it. Members initialize in the order the class declares
// them, so that order must stay value, description, bytes.
QuilletCoreError::QuilletCoreError(Case value)
    : m_value(std::move(value)), m_description(describe(m_value)), m_what(m_description.toUtf8())
{
}

// "a.b.c.d" becomes "a.b.c." plus the bullets; "a.b" has too few dots and becomes the bullets
// alone.
QString QuilletCoreError::maskedToken(const QString &text)
{
    qsizetype dots = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'.' && ++dots == 3)
            return text.first(i + 1) + bullets;
    }
    return bullets;
}

bool operator==(const QuilletCoreError &lhs, const QuilletCoreError &rhs)
{
    using E = QuilletCoreError;
    // With the indexes known to match, the std::get calls on rhs below cannot throw.
    if (lhs.m_value.index() != rhs.m_value.index())
        return false;
    if (auto *l = std::get_if<E::InvalidToken>(&lhs.m_value))
        return UnicodeText::equal(l->text, std::get<E::InvalidToken>(rhs.m_value).text);
    if (auto *l = std::get_if<E::BadServerResponse>(&lhs.m_value))
        return l->status == std::get<E::BadServerResponse>(rhs.m_value).status;
    if (auto *l = std::get_if<E::ScriptFailed>(&lhs.m_value))
        return UnicodeText::equal(l->message, std::get<E::ScriptFailed>(rhs.m_value).message);
    // The remaining cases carry no data, so the same index is enough.
    return true;
}

size_t qHash(const QuilletCoreError &error, size_t seed)
{
    using E = QuilletCoreError;
    const auto &value = error.value();
    size_t h = ValueHash::combine(seed, value.index());
    if (auto *c = std::get_if<E::InvalidToken>(&value))
        return ValueHash::combine(h, ValueHash::ofText(c->text));
    // The :: is required: an int brings in no namespace of its own, and the qHash functions in
    // quillet hide Qt's global ones.
    if (auto *c = std::get_if<E::BadServerResponse>(&value))
        return ValueHash::combine(h, ::qHash(c->status));
    if (auto *c = std::get_if<E::ScriptFailed>(&value))
        return ValueHash::combine(h, ValueHash::ofText(c->message));
    return h;
}

} // namespace quillet
