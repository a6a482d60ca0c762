#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <variant>

namespace quillet {

// The raw outcome of reading one keyring item.
struct ItemRead {
    struct Data {
        QByteArray bytes;
        friend bool operator==(const Data &, const Data &) = default;
    };
    struct Missing {
        friend bool operator==(const Missing &, const Missing &) = default;
    };
    struct Failed {
        // The keyring holds the item but stayed locked: its unlock prompt
        // was cancelled or refused (QtKeychain's AccessDeniedByUser).
        static constexpr int stayedLocked = 3;
        int status = 0;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    std::variant<Data, Missing, Failed> value;

    friend bool operator==(const ItemRead &, const ItemRead &) = default;
};

// The keyring's secrets of one service, item by account name. Behind an
// interface so that a keyring that will not open can be played in tests.
class KeychainAccess {
public:
    virtual ~KeychainAccess() = default;
    virtual QCoro::Task<ItemRead> read(QString account) = 0;
    // The keyring's status: 0 when the item was stored, anything else when not.
    virtual QCoro::Task<int> write(QString account, QByteArray data) = 0;
    // Failures are ignored.
    virtual QCoro::Task<> remove(QString account) = 0;
};

} // namespace quillet
