/*
 * Keeps battery, power profile and screen saver states as flags fed over D-Bus. Each constructor
 * takes a first reading without emitting, then subscribes, and the slots update the flags and emit
 * changed(). A reading that fails leaves its flag false, so the machine counts as on mains with
 * its displays awake.
 */
#include "system_power_sources.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace quillet {

namespace {

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString profilesService = QStringLiteral("net.hadess.PowerProfiles");
const QString profilesPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QVariant readProperty(QDBusConnection &bus, const QString &service, const QString &path,
                      const QString &interface, const QString &name)
{
    // Callers convert the invalid variant directly: toBool() makes it false, and toString() makes
    // it a text that matches no profile name.
    if (!bus.isConnected())
        return {};
    QDBusInterface properties(service, path, propertiesInterface, bus);
    // In milliseconds. The call below blocks, so this bounds how long a silent service can hold up
    // the constructor at each reading.
    properties.setTimeout(500);
    const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

} // namespace

UPowerSource::UPowerSource(QDBusConnection bus, QObject *parent)
    : PowerStateSource(parent), m_bus(std::move(bus))
{
    m_onBattery =
        readProperty(m_bus, upowerService, upowerPath, upowerService, QStringLiteral("OnBattery")).toBool();
    // Only this exact profile name counts: "balanced", "performance" or a failed reading all give
    // false.
    m_powerSaver =
        readProperty(m_bus, profilesService, profilesPath, profilesService, QStringLiteral("ActiveProfile"))
            .toString() == QStringLiteral("power-saver");
    if (m_bus.isConnected()) {
        // The slot is found by its signature at run time, so the types listed in SLOT() must stay
        // the same as those in the slot's declaration.
        m_bus.connect(upowerService, upowerPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                      this, SLOT(upowerChanged(QString, QVariantMap, QStringList)));
        m_bus.connect(profilesService, profilesPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                      this, SLOT(profileChanged(QString, QVariantMap, QStringList)));
    }
}

void UPowerSource::upowerChanged(const QString &, const QVariantMap &changed, const QStringList &)
{
    const auto found = changed.constFind(QStringLiteral("OnBattery"));
    // The message lists only the properties that changed, so one without this entry says nothing
    // about the battery and the flag keeps its value.
    if (found == changed.constEnd())
        return;
    m_onBattery = found->toBool();
    // The parameter named changed hides the signal, hence this->. It is emitted even if
    // isLowPower() stays the same, as when the plug is pulled with the power saver already on.
    emit this->changed();
}

void UPowerSource::profileChanged(const QString &, const QVariantMap &changed, const QStringList &)
{
    const auto found = changed.constFind(QStringLiteral("ActiveProfile"));
    if (found == changed.constEnd())
        return;
    m_powerSaver = found->toString() == QStringLiteral("power-saver");
    emit this->changed();
}

ScreenSaverSource::ScreenSaverSource(QDBusConnection bus, QObject *parent)
    : DisplaySleepSource(parent), m_bus(std::move(bus))
{
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    if (!m_bus.isConnected())
        return;
    QDBusInterface saver(service, path, service, m_bus);
    saver.setTimeout(500);
    const QDBusReply<bool> active = saver.call(QStringLiteral("GetActive"));
    // An error reply, for instance when no screen saver service runs, counts as not active.
    m_active = active.isValid() && active.value();
    m_bus.connect(service, path, service, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
}

void ScreenSaverSource::activeChanged(bool active)
{
    // A repeated message with the same state is dropped, so changed() here always means a real
    // flip.
    if (active == m_active)
        return;
    m_active = active;
    emit changed();
}

} // namespace quillet
