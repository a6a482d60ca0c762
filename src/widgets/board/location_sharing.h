#pragma once

// This computer's location-sharing state lives with the model, which carries
// it inside the presence; the board reads the same type.
#include "core/model/location_sharing.h"
