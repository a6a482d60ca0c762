#pragma once

#include <QLoggingCategory>

// The design library logs under the app's "app" category name; it keeps its own
// symbol because it must not depend on the core library.
Q_DECLARE_LOGGING_CATEGORY(lcDesign)
