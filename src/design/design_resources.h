#pragma once

#include <QString>

namespace quillet {

// The design library's own resources (fonts, licence texts, tray pictures),
// compiled into the library. The library is static, so its resources must be
// pulled in explicitly before the first lookup.
class DesignResources {
public:
    // Links the resources in; safe to call often and from any thread.
    static void ensureLoaded();
    // ":/quillet/design": the folder every resource lives under.
    static QString root();
    // Whether the resources are present; when not, a warning has been logged
    // once and callers fall back (system fonts, no tray pictures).
    static bool available();
};

} // namespace quillet
