#pragma once

#include "app/support/keychain_access.h"

#include <QHash>

namespace quillet::test {

// A keyring in memory, for tests and benchmarks that are not about the keyring.
class MemoryKeychain final : public KeychainAccess {
public:
    QCoro::Task<ItemRead> read(QString account) override
    {
        if (!items.contains(account))
            co_return ItemRead{ItemRead::Missing{}};
        co_return ItemRead{ItemRead::Data{items.value(account)}};
    }
    QCoro::Task<int> write(QString account, QByteArray data) override
    {
        items.insert(account, data);
        co_return 0;
    }
    QCoro::Task<> remove(QString account) override
    {
        items.remove(account);
        co_return;
    }

    QHash<QString, QByteArray> items;
};

} // namespace quillet::test
