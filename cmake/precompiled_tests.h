// The test programs' common headers, compiled once per program.
#pragma once

#include "precompiled.h"

#include <gtest/gtest.h>
