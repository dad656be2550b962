#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "core/beneath.h"
#include "core/error.h"
#include "core/try.h"

namespace tarnwick {
namespace {

Result<int> planted_failure() { return std::unexpected(errors::io_error("planted")); }
Result<void> planted_void_failure() { return std::unexpected(errors::io_error("planted")); }
Result<int> planted_value() { return 7; }
Expected<int, std::string> planted_text_failure() { return std::unexpected(std::string("planted text")); }
Expected<long, std::string> planted_text_passed_on() { return planted_text_failure(); }
// A real call that fails with an error code: a name that is not there, opened beneath the root.
app::beneath::SysResult<app::beneath::Fd> planted_missing_open() {
    return app::beneath::open_beneath(AT_FDCWD, "no-such-name-beneath-the-working-folder/none", O_RDONLY);
}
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

// A failure of any other type is checked alike: a text, an error code from a real call, and the
// answer of has_value dropped, which leaves the duty where it was.
TEST(CheckedResult, ADropOfAFailureOfAnyTypeAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct TypedDrop {
        const char* name;
        std::function<void()> drop;
        std::string said;
    };
    const std::vector<TypedDrop> drops = {
        {"(void)(f()) of an Expected<int, std::string>", [] { (void)(planted_text_failure()); },
         "planted text"},
        {"[[maybe_unused]] auto r of an Expected<int, std::string>",
         [] { [[maybe_unused]] auto r = planted_text_failure(); }, "planted text"},
        {"an Expected converted to another value type and dropped", [] { (void)(planted_text_passed_on()); },
         "planted text"},
        {"(void)(f()) of a SysResult", [] { (void)(planted_missing_open()); },
         std::error_code(ENOENT, std::generic_category()).message()},
        {"f().has_value(); of a Result",
         [] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-result"
             planted_failure().has_value();
#pragma GCC diagnostic pop
         },
         "ioError: io error: planted"},
        {"f().has_value(); of an Expected<int, std::string>",
         [] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-result"
             planted_text_failure().has_value();
#pragma GCC diagnostic pop
         },
         "planted text"},
        {"r.has_value(); kept and dropped",
         [] {
             auto r = planted_missing_open();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-result"
             r.has_value();
#pragma GCC diagnostic pop
         },
         std::error_code(ENOENT, std::generic_category()).message()},
    };
    for (const auto& [name, drop, said] : drops) {
        SCOPED_TRACE(name);
        if (kFailuresChecked)
            EXPECT_DEATH(drop(), std::string("a failure was dropped without anybody looking at it: ") + said);
        else
            drop();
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
    {
        // The answer of has_value read later still counts.
        auto r = planted_text_failure();
        const bool held = r.has_value();
        if (!held) seen.push_back("has_value kept");
    }
    {
        auto r = planted_missing_open();
        if (r.error() == std::errc::no_such_file_or_directory) seen.push_back("error code");
    }
    {
        // An error type converted along with the value type takes the duty with it.
        Expected<long, std::string> wider = planted_text_failure();
        if (!wider) seen.push_back("text converted");
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"operator bool", "has_value", "error", "value_or", "value",
                                        "ignore_failure", "TRY", "moved", "converted", "copied", "handed out",
                                        "has_value kept", "error code", "text converted"}));
}

}  // namespace
}  // namespace tarnwick
