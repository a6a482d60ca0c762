/*
 * Keeps the device token and the invite link in the keyring through KeychainAccess, the token as
 * UTF-8 text and the link as compact JSON. Token stores and removals are numbered in a record that
 * copies of the store share. Each such job notes its number, waits for the keyring, then compares:
 * if a later wish came in meanwhile, settleToken() may have to make the newest one again. The link
 * has no such ordering.
 */
#include "keychain_store.h"

#include "core/support/logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace quillet {

namespace {

QString statusMessage(int status)
{
    // QtKeychain's error codes; 7 is every failure of the Secret Service path.
    switch (status) {
    case 1:
        return QStringLiteral("item not found");
    case 2:
        return QStringLiteral("could not delete the item");
    case 3:
    case 4:
        return QStringLiteral("access denied");
    case 5:
    case 7:
        return QStringLiteral("keyring unavailable");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

KeychainStore::KeychainError::KeychainError(int status)
    : DescribedError(QStringLiteral("Keychain error %1: %2").arg(status).arg(statusMessage(status))),
      m_status(status)
{
}

QByteArray KeychainStore::BoardLink::toJson() const
{
    return QJsonDocument(QJsonObject{{"coupleId", coupleId}, {"inviteId", inviteId}, {"url", url}})
        .toJson(QJsonDocument::Compact);
}

std::optional<KeychainStore::BoardLink> KeychainStore::BoardLink::fromJson(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue coupleId = object.value("coupleId");
    const QJsonValue inviteId = object.value("inviteId");
    const QJsonValue url = object.value("url");
    // Bytes that are not a JSON object end here too: parsing them gives an empty object, whose
    // absent keys are not strings. Empty texts are accepted.
    if (!coupleId.isString() || !inviteId.isString() || !url.isString())
        return std::nullopt;
    return BoardLink{coupleId.toString(), inviteId.toString(), url.toString()};
}

QCoro::Task<KeychainStore::ReadResult> KeychainStore::readToken() const
{
    const ItemRead read = co_await m_access->read(tokenAccount);
    if (const auto *data = std::get_if<ItemRead::Data>(&read.value)) {
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(data->bytes);
        // Damaged bytes become a failure with the store's own code, so that a caller can tell them
        // from a missing item, which is Empty.
        if (decoder.hasError())
            co_return ReadResult{ReadResult::Failed{decodeFailure}};
        co_return ReadResult{ReadResult::Found{text.trimmed()}};
    }
    if (const auto *failed = std::get_if<ItemRead::Failed>(&read.value))
        co_return ReadResult{ReadResult::Failed{failed->status}};
    co_return ReadResult{ReadResult::Empty{}};
}

// Call it before starting the keyring job it stands for. Text and number change with no suspension
// between them, so a job that resumes later sees a matching pair.
quint64 KeychainStore::wishFor(std::optional<QString> token) const
{
    m_tokenWishes->token = std::move(token);
    return ++m_tokenWishes->asked;
}

QCoro::Task<> KeychainStore::settleToken() const
{
    // Held in the coroutine's own frame, so both stay alive across the suspensions below.
    const auto wishes = m_tokenWishes;
    const auto access = m_access;
    for (;;) {
        // Taken before the wish is carried out: if wish 3 arrives while wish 2 is being written, 3
        // differs from 2 at the end and the loop runs again.
        const quint64 settling = wishes->asked;
        if (const std::optional<QString> token = wishes->token) {
            auto writing = access->write(tokenAccount, token->toUtf8());
            co_await writing;
        } else {
            auto removing = access->remove(tokenAccount);
            co_await removing;
        }
        if (wishes->asked == settling)
            co_return;
    }
}

QCoro::Task<> KeychainStore::saveToken(QString token) const
{
    const auto wishes = m_tokenWishes;
    const quint64 wish = wishFor(token);
    auto writing = m_access->write(tokenAccount, token.toUtf8());
    const int status = co_await writing;
    // For example, a store takes number 1 and waits on the unlock prompt, then a leave takes
    // number 2. When the store lands, 2 is not 1 and the removal is made again. A store that
    // failed has nothing to undo.
    if (wishes->asked != wish) {
        // Overtaken: whatever was asked later must not lose to this write.
        if (status == 0) {
            if (!wishes->token)
                qCInfo(lcApp).noquote()
                    << QStringLiteral("the keyring stored a token after it was removed; removing it again");
            auto settling = settleToken();
            co_await settling;
        }
        co_return;
    }
    if (status != 0)
        throw KeychainError(status);
}

QCoro::Task<> KeychainStore::saveLink(BoardLink link) const
{
    co_await m_access->write(linkAccount, link.toJson());
}

QCoro::Task<std::optional<KeychainStore::BoardLink>> KeychainStore::link() const
{
    const ItemRead read = co_await m_access->read(linkAccount);
    if (const auto *data = std::get_if<ItemRead::Data>(&read.value))
        co_return BoardLink::fromJson(data->bytes);
    co_return std::nullopt;
}

QCoro::Task<> KeychainStore::remove(QString account) const
{
    if (account != tokenAccount) {
        auto removing = m_access->remove(account);
        co_await removing;
        co_return;
    }
    const auto wishes = m_tokenWishes;
    const quint64 wish = wishFor(std::nullopt);
    auto removing = m_access->remove(account);
    co_await removing;
    // The removal gives no status, so unlike a store it settles whenever it was overtaken.
    if (wishes->asked != wish) {
        // A store asked for later may have landed before this removal did.
        auto settling = settleToken();
        co_await settling;
    }
}

} // namespace quillet
