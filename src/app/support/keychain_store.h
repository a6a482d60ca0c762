#pragma once

#include "core/support/described_error.h"
#include "keychain_access.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace quillet {

// This computer's two secrets in the keyring: the device token that admits it
// to the couple's room ("joinToken") and the board's invite link ("boardLink").
class KeychainStore {
public:
    static inline const QString tokenAccount = QStringLiteral("joinToken");
    static inline const QString linkAccount = QStringLiteral("boardLink");
    // What a successful read of non-UTF-8 token bytes reports.
    static constexpr int decodeFailure = -26275;

    // The board's invite link, kept so that it can be handed out again.
    struct BoardLink {
        QString coupleId;
        QString inviteId;
        QString url;

        QByteArray toJson() const;
        // All three keys are required texts.
        static std::optional<BoardLink> fromJson(const QByteArray &bytes);

        friend bool operator==(const BoardLink &, const BoardLink &) = default;
    };

    // The device token as read at session restore.
    struct ReadResult {
        struct Found {
            QString token; // trimmed of white space and line breaks
            friend bool operator==(const Found &, const Found &) = default;
        };
        struct Failed {
            int status = 0;
            friend bool operator==(const Failed &, const Failed &) = default;
        };
        struct Empty {
            friend bool operator==(const Empty &, const Empty &) = default;
        };
        std::variant<Found, Failed, Empty> value;
        friend bool operator==(const ReadResult &, const ReadResult &) = default;
    };

    // A secret that did not reach the keyring.
    class KeychainError : public DescribedError {
    public:
        explicit KeychainError(int status);
        int status() const { return m_status; }

    private:
        int m_status;
    };

    explicit KeychainStore(std::shared_ptr<KeychainAccess> access)
        : m_access(std::move(access)), m_tokenWishes(std::make_shared<TokenWishes>())
    {
    }

    QCoro::Task<ReadResult> readToken() const;
    // Throws KeychainError when the keyring did not store it.
    //
    // The token's stores and removals end as they were asked, last one last,
    // however late the keyring takes them: a store that sat on a locked
    // keyring's unlock prompt may land after a removal asked for later (a
    // leave), and then the removal is made again. A store overtaken that way
    // reports nothing.
    QCoro::Task<> saveToken(QString token) const;
    // Failures are dropped.
    QCoro::Task<> saveLink(BoardLink link) const;
    // Nothing when the item is missing, unreadable or does not decode.
    QCoro::Task<std::optional<BoardLink>> link() const;
    QCoro::Task<> remove(QString account) const;

private:
    // The token item as last asked for: the text to keep, or none once removed.
    struct TokenWishes {
        quint64 asked = 0; // counts the stores and removals asked for
        std::optional<QString> token;
    };

    // A wish for the token item; answers its number.
    quint64 wishFor(std::optional<QString> token) const;
    // After a keyring job that ended while a later one was asked for: makes
    // the last wish again, until no newer one comes while it runs.
    QCoro::Task<> settleToken() const;

    std::shared_ptr<KeychainAccess> m_access;
    // Shared by copies of the store, as the keyring is.
    std::shared_ptr<TokenWishes> m_tokenWishes;
};

} // namespace quillet
