#pragma once

#include "core/support/date.h"

#include <QString>

namespace quillet {

// The line under a hovered note that says when it comes down.
namespace NoteLifeWords {
QString comesDown(Date at, Date now);
} // namespace NoteLifeWords

} // namespace quillet
