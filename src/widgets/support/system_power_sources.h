#pragma once

#include "ambient_motion_monitor.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace quillet {

// Low power from UPower: on battery, or the power-saver profile of
// power-profiles-daemon. Reads once at start, then follows PropertiesChanged
// on the system bus. Without either service the machine counts as on mains.
class UPowerSource final : public PowerStateSource {
    Q_OBJECT
public:
    explicit UPowerSource(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);
    bool isLowPower() const override { return m_onBattery || m_powerSaver; }

private slots:
    void upowerChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void profileChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QDBusConnection m_bus;
    bool m_onBattery = false;
    bool m_powerSaver = false;
};

// Screens asleep from the session's screen saver (org.freedesktop.ScreenSaver
// ActiveChanged): the active saver blanks or locks the displays.
class ScreenSaverSource final : public DisplaySleepSource {
    Q_OBJECT
public:
    explicit ScreenSaverSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject *parent = nullptr);
    bool displaysAsleep() const override { return m_active; }

private slots:
    void activeChanged(bool active);

private:
    QDBusConnection m_bus;
    bool m_active = false;
};

} // namespace quillet
