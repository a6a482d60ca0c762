#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace quillet {

// The address-book cards the board takes names and faces from. This desktop
// keeps one card: the person's own account in AccountsService
// (org.freedesktop.Accounts: RealName and IconFile). There is no address book
// holding the other person, so a card matching their name is never found and
// their face stays as it was.
class ContactCard {
public:
    // The address-book permission as the permission rows show it.
    enum class Access { notDetermined, denied, authorized, limited };

    struct Card {
        QString identifier; // the account's object path
        QString name;
        std::optional<QByteArray> imageData;
        friend bool operator==(const Card &, const Card &) = default;
    };

    // The largest picture file read as a face.
    static constexpr qint64 maxImageBytes = 8 * 1024 * 1024;

    // Asks AccountsService on `bus` (the system bus on a desktop) about the
    // account with user id `uid`.
    ContactCard(QDBusConnection bus, uint uid);

    // Authorized when AccountsService answers, else not determined: nothing
    // on this system ever refuses it.
    Access access() const;
    bool isAllowed() const;
    // The person's own card, or nothing when the account cannot be read.
    std::optional<Card> meCard() const;
    // The best card for a name: none exists on this desktop.
    std::optional<Card> card(const QString &matchingName) const;
    // What asking for access comes to here: the access as it is.
    Access requestAccess() const;

    static QString toString(Access access);
    static std::optional<Access> accessFrom(const QString &text);

private:
    std::optional<QString> accountPath() const;

    QDBusConnection m_bus;
    uint m_uid;
};

} // namespace quillet
