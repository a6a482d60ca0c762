#include "device_identity.h"

#include "user_defaults.h"

#include <QUuid>

namespace quillet::DeviceIdentity {

QString id(UserDefaults &defaults)
{
    const auto stored = defaults.string(DefaultsKey::deviceId);
    if (stored && stored->size() == 36)
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setString(DefaultsKey::deviceId, made);
    return made;
}

} // namespace quillet::DeviceIdentity
