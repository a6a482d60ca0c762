/*
 * Links the compiled-in resources once and remembers whether their root folder exists. Asking for
 * availability loads them first, so callers need no prior call.
 */
#include "design_resources.h"

#include "design_logging.h"

#include <QDir>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initDesignResources()
{
    Q_INIT_RESOURCE(design);
}

namespace quillet {

void DesignResources::ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] { initDesignResources(); });
}

QString DesignResources::root()
{
    return QStringLiteral(":/quillet/design");
}

bool DesignResources::available()
{
    // The static keeps the first answer for the life of the process, which also limits the warning
    // to one.
    static const bool present = [] {
        ensureLoaded();
        const bool exists = QDir(root()).exists();
        if (!exists)
            qCWarning(lcDesign).noquote()
                << QStringLiteral("design resources: missing %1 - using fallbacks").arg(root());
        return exists;
    }();
    return present;
}

} // namespace quillet
