#pragma once

#include "ambient_motion_monitor.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>

#include <optional>

namespace quillet {

// The desktop's wish for less motion, read through the XDG desktop portal's
// settings: GNOME's "enable-animations" off means reduce motion. Reads once at
// start, then follows SettingChanged on the session bus. Without a portal or
// without the key, motion stays on (said once in the log at debug level).
class ReduceMotionSource final : public MotionPreferenceSource {
    Q_OBJECT
public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString animationsNamespace = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString animationsKey = QStringLiteral("enable-animations");

    explicit ReduceMotionSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    bool reducesMotion() const override { return m_reduce; }

    // The flag a portal's answer holds: older portals wrap the value of Read in
    // a second variant, newer ones do not. None when it holds no flag.
    static std::optional<bool> flagIn(const QVariant &answer);

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusConnection m_bus;
    bool m_reduce = false;
};

} // namespace quillet
