/*
 * Hands out paths to the built-in sky files, registering their resources on first use, whichever
 * function is called first.
 */
#include "window_resources.h"

#include "core/window/skylight.h"

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initWindowResources()
{
    Q_INIT_RESOURCE(window);
}

namespace quillet {

namespace WindowResources {

namespace {

void registerOnce()
{
    static std::once_flag once;
    // A thread arriving during the first call waits here until registration is done.
    std::call_once(once, [] { initWindowResources(); });
}

} // namespace

void install()
{
    registerOnce();
    // The path getters register too, but only install() sets the catalogue.
    Skylight::setCatalogueFile(starsPath());
}

QString starsPath()
{
    registerOnce();
    return QStringLiteral(":/quillet/window/sky/stars.json");
}

QString moonPath()
{
    registerOnce();
    return QStringLiteral(":/quillet/window/sky/moon.png");
}

} // namespace WindowResources

} // namespace quillet
