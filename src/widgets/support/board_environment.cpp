/*
 * Resolves the environment's picture store, falling back on the shared one.
 */
#include "board_environment.h"

#include "board_image_store.h"

namespace quillet {

BoardImageStore &BoardEnvironment::imageStore() const
{
    return images ? *images : BoardImageStore::shared();
}

} // namespace quillet
