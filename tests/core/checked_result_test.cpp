#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/try.h"

namespace tarnwick {
namespace {

Result<int> planted_failure() { return std::unexpected(errors::io_error("planted")); }
Result<void> planted_void_failure() { return std::unexpected(errors::io_error("planted")); }
Result<int> planted_value() { return 7; }
Result<long> planted_passed_on() { return TRY(planted_failure()); }
Result<void> planted_passed_on_void() {
    TRY_VOID(planted_void_failure());
    return {};
}

// The test build aborts on a failure nobody looked at; any other build keeps the drop silent.
#ifdef TARNWICK_CHECKED_FAILURES
constexpr bool kFailuresChecked = true;
#else
constexpr bool kFailuresChecked = false;
#endif

void expect_aborts_when_dropped(const std::function<void()>& drop) {
    if (kFailuresChecked)
        EXPECT_DEATH(drop(),
                     "a failure was dropped without anybody looking at it: ioError: io error: planted");
    else
        drop();
}

struct PlantedDrop {
    const char* name;
    std::function<void()> drop;
};

// Every spelling that gets a failure past the compiler's [[nodiscard]], and the ways it can be lost
// after it was kept: each ends the test program where it is dropped.
TEST(CheckedResult, EveryDropOfAFailureNobodyLookedAtAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<PlantedDrop> drops = {
        {"(void)(f())", [] { (void)(planted_failure()); }},
        {"void(f())", [] { return void(planted_failure()); }},
        {"[[maybe_unused]] auto r = f();", [] { [[maybe_unused]] auto r = planted_failure(); }},
        {"(void)(f()) of a Result<void>", [] { (void)(planted_void_failure()); }},
        {"a failure written over",
         [] {
             Result<int> r = planted_failure();
             r = planted_value();
             ignore_failure(r, "the value is read below");
         }},
        {"a failure moved into a value nobody looks at",
         [] {
             Result<int> r = planted_failure();
             [[maybe_unused]] Result<int> moved = std::move(r);
         }},
        {"a copy nobody looks at",
         [] {
             Result<int> r = planted_failure();
             [[maybe_unused]] Result<int> copy = r;
             ignore_failure(r, "the copy carries it");
         }},
        {"a failure passed on by TRY and dropped", [] { return void(planted_passed_on()); }},
        {"a failure passed on by TRY_VOID and dropped", [] { return void(planted_passed_on_void()); }},
    };
    for (const auto& [name, drop] : drops) {
        SCOPED_TRACE(name);
        expect_aborts_when_dropped(drop);
    }
}

// What counts as looking: each of these keeps the failure from aborting, as does a success nobody
// inspects.
TEST(CheckedResult, AFailureLookedAtOrASuccessNeverInspectedEndsQuietly) {
    std::vector<std::string> seen;
    {
        [[maybe_unused]] auto r = planted_value();
        (void)(planted_value());
    }
    {
        auto r = planted_failure();
        if (!r) seen.push_back("operator bool");
    }
    {
        auto r = planted_failure();
        if (!r.has_value()) seen.push_back("has_value");
    }
    {
        auto r = planted_failure();
        seen.push_back(r.error().kind_name() == "ioError" ? "error" : "?");
    }
    {
        auto r = planted_failure();
        if (r.value_or(0) == 0) seen.push_back("value_or");
    }
    {
        auto r = planted_failure();
        try {
            [[maybe_unused]] int v = r.value();
        } catch (const std::bad_expected_access<AppError>&) {
            seen.push_back("value");
        }
    }
    {
        ignore_failure(planted_failure(), "a test of the mark");
        seen.push_back("ignore_failure");
    }
    {
        auto r = planted_passed_on();
        if (!r) seen.push_back("TRY");
    }
    {
        // A move hands the duty over: the moved-from value has none, the new one is looked at.
        auto r = planted_failure();
        Result<int> moved = std::move(r);
        if (!moved) seen.push_back("moved");
    }
    {
        // Another value type over the same error takes the duty with it.
        Result<long> wider = planted_failure();
        if (!wider) seen.push_back("converted");
    }
    {
        // A copy of a failure already looked at is looked at too.
        auto r = planted_failure();
        if (!r) {
            Result<int> copy = r;
            seen.push_back("copied");
        }
    }
    {
        // A failure kept and handed out in copies: the copy that goes on carries the duty.
        const Result<int> kept = planted_failure();
        const auto hand_out = [&kept] { return kept; };
        if (!hand_out()) seen.push_back("handed out");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"operator bool", "has_value", "error", "value_or", "value",
                                              "ignore_failure", "TRY", "moved", "converted", "copied",
                                              "handed out"}));
}

}  // namespace
}  // namespace tarnwick
