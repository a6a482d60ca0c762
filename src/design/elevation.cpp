/*
 * Picks an item's shadows and lift from its state through one ordered chain of branches, all
 * values coming from the elevation tokens. The contact shadow is set before the chain because no
 * state changes it.
 */
#include "elevation.h"

#include "tokens.h"

namespace quillet {

BoardElevation boardElevation(bool hovering, bool staged, bool held)
{
    namespace E = DS::Elevation;
    BoardElevation result;
    result.contact = {E::contactColor, E::contactRadius, 0, E::contactY};
    if (held) {
        result.ambient = {E::heldAmbientColor, E::heldAmbientRadius, 0, E::heldAmbientY};
        result.lift = E::heldLift;
    } else if (staged) {
        result.ambient = {E::draftAmbientColor, E::draftAmbientRadius, 0, E::draftAmbientY};
        // Hovering adds to the lift only; the draft shadow stays.
        result.lift = E::draftLift + (hovering ? E::hoverLift : 0);
    } else if (hovering) {
        result.ambient = {E::hoverAmbientColor, E::hoverAmbientRadius, 0, E::ambientY};
        result.lift = E::hoverLift;
    } else {
        result.ambient = {E::ambientColor, E::ambientRadius, 0, E::ambientY};
        result.lift = 0;
    }
    return result;
}

} // namespace quillet
