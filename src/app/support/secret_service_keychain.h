#pragma once

#include "keychain_access.h"

#include <memory>
#include <optional>

namespace quillet {

class SecretPromptAnswer;

// The desktop's Secret Service (or KWallet) through QtKeychain, with the
// insecure plain-file fallback off: a secret that cannot go into the keyring
// is not stored at all.
class SecretServiceKeychain final : public KeychainAccess {
public:
    static inline const QString defaultService = QStringLiteral("com.hallowby.plimsy");

    explicit SecretServiceKeychain(QString service = defaultService) : m_service(std::move(service)) {}

    const QString &service() const { return m_service; }

    QCoro::Task<ItemRead> read(QString account) override;
    QCoro::Task<int> write(QString account, QByteArray data) override;
    QCoro::Task<> remove(QString account) override;

private:
    // The object path of `account`'s item when the Secret Service holds it
    // locked only; nothing when it is unlocked, missing or cannot be asked.
    QCoro::Task<std::optional<QString>> lockedItem(QString account) const;
    // Asks the Secret Service to unlock `item`, through its own prompt when
    // it has one; true once it is unlocked, false when the prompt was
    // dismissed or the service would not.
    QCoro::Task<bool> unlock(QString item) const;
    // The asking itself, for unlock().
    static QCoro::Task<bool> askToUnlock(QString item);

    QString m_service;
    // The unlock prompt up now, if any.
    mutable std::shared_ptr<SecretPromptAnswer> m_prompt;
};

} // namespace quillet
