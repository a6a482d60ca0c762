#include "device_identity.h"

#include "user_defaults.h"

#include <QUuid>

#include <algorithm>

namespace quillet::DeviceIdentity {

namespace {

// The id travels in a request header, so a stored value is taken only when it
// is made of hex digits and hyphens (letter case kept).
bool isUsable(const QString &text)
{
    if (text.size() != 36)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    });
}

} // namespace

QString id(UserDefaults &defaults)
{
    const auto stored = defaults.string(DefaultsKey::deviceId);
    if (stored && isUsable(*stored))
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setString(DefaultsKey::deviceId, made);
    return made;
}

} // namespace quillet::DeviceIdentity
