#pragma once

#include "notification_center.h"

#include <QMetaObject>

#include <memory>

namespace quillet {

// The application's default centre: Qt signal connections. The token of a
// registration is the QMetaObject::Connection that QObject::connect returned.
class SignalNotificationCenter final : public NotificationCenter {
public:
    void removeObserver(const std::any &token) override;

    static std::shared_ptr<SignalNotificationCenter> shared();
};

} // namespace quillet
