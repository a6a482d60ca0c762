#pragma once

#include <QLoggingCategory>

// One category per area, all under the app's fixed subsystem name, so a user can
// follow one area with QT_LOGGING_RULES="com.hallowby.plimsy.sync.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcPairing)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcLocation)
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
