/*
 * Resolves a role to one translucent colour: the variant is tested for Prominent, then Panel, and
 * whatever remains is Regular.
 */
#include "glass_role.h"

#include "tokens.h"

namespace quillet {

Rgba GlassRole::frostedFill() const
{
    if (const auto *prominent = std::get_if<Prominent>(&value))
        return prominent->color.withAlpha(DS::Glass::prominentFill);
    if (std::holds_alternative<Panel>(value))
        return DS::Glass::cream.withAlpha(DS::Glass::panelFill);
    return DS::Glass::cream.withAlpha(DS::Glass::regularFill);
}

} // namespace quillet
