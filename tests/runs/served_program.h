// tarnwick --serve started by a run suite, and its commands called through the loopback dispatcher.
#pragma once

#include "runs/runs_fixture.h"
#include "support/served_program.h"

namespace tarnwick::runs::testing {

using tarnwick::testing::ServedProgram;

}  // namespace tarnwick::runs::testing
