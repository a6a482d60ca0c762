#pragma once

#include "keychain_access.h"

namespace quillet {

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
    QString m_service;
};

} // namespace quillet
