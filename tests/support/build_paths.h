// Where the suites find the build and the sources. Functions rather than path macros, so no object
// of a test program names the folder of its clone (ccache then hits for a clone elsewhere); the one
// generated file that holds the paths is compiled on its own.
#pragma once

namespace tarnwick::testing {

const char* binary_dir();
const char* source_dir();

}  // namespace tarnwick::testing
