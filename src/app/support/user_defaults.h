#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillet {

// The keys this application keeps among its settings.
namespace DefaultsKey {
inline const QString deviceId = QStringLiteral("deviceId");
inline const QString showsBoardOnDesktop = QStringLiteral("showsBoardOnDesktop");
inline const QString pairedCoupleId = QStringLiteral("pairedCoupleId");
inline const QString onboardingStep = QStringLiteral("onboardingStep");
inline const QString myDisplayName = QStringLiteral("myDisplayName");
inline const QString partnerDisplayName = QStringLiteral("partnerDisplayName");
inline const QString serverURL = QStringLiteral("serverURL");
inline const QString didOfferLaunchAtLogin = QStringLiteral("didOfferLaunchAtLogin");
inline const QString sharesMusic = QStringLiteral("sharesMusic");
inline const QString locationIsOpen = QStringLiteral("locationIsOpen");
inline const QString locationPrecision = QStringLiteral("locationPrecision");
inline const QString locationPlaceBook = QStringLiteral("locationPlaceBook");
inline const QString carouselAssets = QStringLiteral("carouselAssets");
// Keys earlier versions wrote and nothing reads any more; removed at launch.
inline const QStringList retired{QStringLiteral("openInvite"), QStringLiteral("needsInviteNudge")};
} // namespace DefaultsKey

// The application's settings: one JSON file in the XDG config folder, read
// once and written back whole (atomically) on every change. Values keep their
// JSON type, so a Boolean reads back as a Boolean and a map as a map; a value
// of another type than the one asked for reads as missing.
class UserDefaults {
public:
    // $XDG_CONFIG_HOME/<application folder>/settings.json
    static QString standardPath();

    // Reads `path`; a missing file starts empty. Anything else there that
    // does not read as settings (not JSON, not a regular file, too large) is
    // set aside beside it as "settings.json.rejected" (or ".<n>.rejected")
    // and the settings start empty; when it cannot be set aside, nothing is
    // written over it for the rest of the run.
    explicit UserDefaults(QString path = standardPath());

    // Far above any settings this application keeps.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    const QString &path() const { return m_path; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QJsonObject> map(const QString &key) const;
    QJsonValue value(const QString &key) const { return m_values.value(key); }

    void setBool(const QString &key, bool value) { setValue(key, value); }
    void setString(const QString &key, const QString &value) { setValue(key, value); }
    void setNumber(const QString &key, double value) { setValue(key, value); }
    void setMap(const QString &key, const QJsonObject &value) { setValue(key, value); }
    // An undefined or null value removes the key.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // Settings given on the command line for this run ("-serverURL http://..."):
    // read in front of the stored ones and never written. Their values are
    // text, read as the type asked for: a Bool from "YES"/"NO", "true"/"false"
    // or "1"/"0", a number from its decimal text; a map cannot be given.
    void setArguments(QHash<QString, QString> arguments) { m_arguments = std::move(arguments); }
    static std::optional<bool> boolFromText(const QString &text);

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

private:
    void write();

    QString m_path;
    QJsonObject m_values;
    QHash<QString, QString> m_arguments;
    bool m_lastWriteSucceeded = true;
    bool m_keepOffDisk = false;
};

} // namespace quillet
