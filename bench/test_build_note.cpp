// Linked into the benchmarks of a test-run build (TARNWICK_TEST_BUILD): their figures say nothing.
#include <cstdio>

namespace {
[[maybe_unused]] const bool noted = [] {
    std::fputs("benchmark: built for the test run (-Og); build with scripts/build for figures\n", stderr);
    return true;
}();
}  // namespace
