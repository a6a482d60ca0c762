/*
 * Turns the desktop's animation flag into its opposite, the wish for less motion. The constructor
 * asks the portal once and sets the result without a signal; after that settingChanged() emits
 * changed() only when the result flips. Both pass the answer through flagIn(), and an answer
 * without a flag leaves motion on.
 */
#include "reduce_motion_source.h"

#include "core/support/logging.h"

#include <QDBusMessage>

namespace quillet {

std::optional<bool> ReduceMotionSource::flagIn(const QVariant &answer)
{
    QVariant value = answer;
    // A variant in a variant (older portals) unwraps twice; a plain one once.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    // No conversion is tried: a number 0 or a text "false" counts as no flag, although toBool()
    // would accept either.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

ReduceMotionSource::ReduceMotionSource(QDBusConnection bus, QObject *parent)
    : MotionPreferenceSource(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        qCDebug(lcApp) << "reduce motion: no session bus; motion stays on";
        return;
    }
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << animationsNamespace << animationsKey;
    // Blocks the calling thread for at most 500 ms, so a portal that hangs cannot hold up
    // construction for longer.
    const QDBusMessage reply = m_bus.call(read, QDBus::Block, 500);
    const std::optional<bool> animations =
        reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? flagIn(reply.arguments().constFirst())
            : std::nullopt;
    if (animations)
        m_reduce = !*animations;
    else
        qCDebug(lcApp).noquote()
            << QStringLiteral(
                   "reduce motion: the desktop portal has no animation setting (%1); motion stays on")
                   .arg(reply.type() == QDBusMessage::ErrorMessage ? reply.errorName()
                                                                   : QStringLiteral("not a flag"));
    // Heard even when the first read failed: a portal started later still tells.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void ReduceMotionSource::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // The portal sends this signal for other settings too, so both the group and the key must
    // match.
    if (group != animationsNamespace || key != animationsKey)
        return;
    const std::optional<bool> animations = flagIn(QVariant::fromValue(value));
    // A value of false gives true here; true, or something that is no flag, gives false and so
    // lets motion resume.
    const bool reduce = animations && !*animations;
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit changed();
}

} // namespace quillet
