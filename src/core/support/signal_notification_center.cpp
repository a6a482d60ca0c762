#include "signal_notification_center.h"

#include <QObject>

namespace quillet {

void SignalNotificationCenter::removeObserver(const std::any &token)
{
    // A token of another kind was never ours to remove.
    if (const auto *connection = std::any_cast<QMetaObject::Connection>(&token))
        QObject::disconnect(*connection);
}

std::shared_ptr<SignalNotificationCenter> SignalNotificationCenter::shared()
{
    static const auto center = std::make_shared<SignalNotificationCenter>();
    return center;
}

} // namespace quillet
