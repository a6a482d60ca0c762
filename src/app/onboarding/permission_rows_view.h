#pragma once

#include "permission_rows.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillet {

// The four rows of what this computer may share, each with the one action
// that fits its state, and under the window row (on the detailed page, while
// sharing) the strip that picks how close a look. It reads and acts only
// through Source, which the permissions work supplies; an unset reading
// counts as not asked yet and an unset action does nothing.
class PermissionRowsView : public QWidget {
    Q_OBJECT
public:
    struct Source {
        std::function<LocationSharing()> sharing;
        std::function<PermissionRows::Precision()> precision;
        std::function<void(PermissionRows::Precision)> setPrecision;
        std::function<void()> openMyWindow;
        std::function<void()> closeMyWindow;
        std::function<bool()> sharesMusic;
        std::function<bool()> anyPlayerDenied;
        // Whether a running player answers; unset: one does.
        std::function<bool()> anyPlayerAnswers;
        std::function<void()> askMusic;
        std::function<void()> stopSharingMusic;
        std::function<PermissionRows::ContactsAccess()> contactsAccess;
        std::function<void()> askContacts;
        std::function<PermissionRows::State()> notifications;
        std::function<void()> askNotifications;
        // Opens the settings for a row; unset: openDesktopSettings.
        std::function<void(PermissionRows::Row)> openSettings;
        // Whether a settings page for a row can be opened; unset: hasDesktopSettings.
        std::function<bool(PermissionRows::Row)> hasSettings;
        // Whether the service a row needs does not answer on this computer,
        // so that turning it on could do nothing; unset: it answers.
        std::function<bool(PermissionRows::Row)> serviceMissing;
    };

    // The settings program and page of a row, where the desktop has one:
    // GNOME's control centre, or KDE's system settings for notifications.
    struct SettingsPage {
        QString program;
        QStringList arguments;
    };
    static std::optional<SettingsPage> settingsPage(PermissionRows::Row row);
    static bool hasDesktopSettings(PermissionRows::Row row) { return settingsPage(row).has_value(); }
    // Opens that page; without one, logs and does nothing (no row offers it then).
    static void openDesktopSettings(PermissionRows::Row row);

    PermissionRowsView(Source source, bool showsDetail, QWidget *parent = nullptr);

    PermissionRows::State state(PermissionRows::Row row) const;
    // Reads the source again; the host calls it when a permission changed.
    void refresh();

private:
    QWidget *row(PermissionRows::Row row);
    QWidget *precisionStrip();

    Source m_source;
    bool m_showsDetail;
    QVBoxLayout *m_column;
};

} // namespace quillet
