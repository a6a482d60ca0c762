/*
 * Asks AccountsService over D-Bus about one user id and turns the answer into a name and a
 * picture. Access and card both start from accountPath(), which finds the account's object path;
 * meCard() then reads that object's properties in a second call. No answer is kept, so access()
 * can block its caller for one timeout and meCard() for two.
 */
#include "contact_card.h"

#include "core/support/logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

namespace quillet {

namespace {
const QString service = QStringLiteral("org.freedesktop.Accounts");
const QString managerPath = QStringLiteral("/org/freedesktop/Accounts");
const QString userInterface = QStringLiteral("org.freedesktop.Accounts.User");
// The reads block the caller, so a missing service must not hold it long.
constexpr int callTimeoutMs = 1500;

// Values of a D-Bus property map can arrive wrapped in a QDBusVariant, whose toString() would give
// an empty string.
QVariant unwrap(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
} // namespace

ContactCard::ContactCard(QDBusConnection bus, uint uid) : m_bus(std::move(bus)), m_uid(uid) {}

std::optional<QString> ContactCard::accountPath() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, managerPath, service, QStringLiteral("FindUserById"));
    // FindUserById takes a signed 64-bit id, and Qt derives the D-Bus signature from the C++ type,
    // so a plain uint would not match the method.
    call << static_cast<qint64>(m_uid);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

ContactCard::Access ContactCard::access() const
{
    // A missing service, an unknown user id and a timeout all end up as notDetermined.
    return accountPath() ? Access::authorized : Access::notDetermined;
}

bool ContactCard::isAllowed() const
{
    const Access current = access();
    return current == Access::authorized || current == Access::limited;
}

std::optional<ContactCard::Card> ContactCard::meCard() const
{
    const auto path = accountPath();
    if (!path)
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, *path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << userInterface;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(lcApp).noquote() << QStringLiteral("no account card on this computer");
        return std::nullopt;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    Card card;
    card.identifier = *path;
    card.name = unwrap(properties.value(QStringLiteral("RealName"))).toString().trimmed();
    // A RealName of spaces only is empty after trimming, so it falls back to the login name too.
    if (card.name.isEmpty())
        card.name = unwrap(properties.value(QStringLiteral("UserName"))).toString().trimmed();
    const QString iconFile = unwrap(properties.value(QStringLiteral("IconFile"))).toString();
    if (!iconFile.isEmpty()) {
        QFile file(iconFile);
        // A picture that is missing, unreadable or over the limit leaves imageData unset, and the
        // card is still returned with its name. An empty file gives a set but empty imageData.
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxImageBytes)
            card.imageData = file.read(maxImageBytes);
    }
    return card;
}

std::optional<ContactCard::Card> ContactCard::card(const QString &matchingName) const
{
    Q_UNUSED(matchingName);
    return std::nullopt;
}

ContactCard::Access ContactCard::requestAccess() const
{
    const Access current = access();
    qCInfo(lcApp).noquote() << QStringLiteral("contacts access granted: %1")
                                   .arg(current == Access::authorized ? QStringLiteral("true")
                                                                      : QStringLiteral("false"));
    // With no answer from the service, access() says notDetermined while this returns denied.
    return current == Access::authorized ? current : Access::denied;
}

QString ContactCard::toString(Access access)
{
    switch (access) {
    case Access::notDetermined:
        return QStringLiteral("notDetermined");
    case Access::denied:
        return QStringLiteral("denied");
    case Access::authorized:
        return QStringLiteral("authorized");
    case Access::limited:
        return QStringLiteral("limited");
    }
    return {};
}

std::optional<ContactCard::Access> ContactCard::accessFrom(const QString &text)
{
    // Inverts toString() by comparing exactly, so "Authorized" gives nothing. A new Access value
    // must be added to this list as well as to the switch.
    for (Access access : {Access::notDetermined, Access::denied, Access::authorized, Access::limited}) {
        if (toString(access) == text)
            return access;
    }
    return std::nullopt;
}

} // namespace quillet
