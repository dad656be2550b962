// When the desktop shell asks the web process to give back what the page's work left behind.
// JavaScriptCore runs one full collection early in a page's life and mostly eden ones after it: what
// lived through an eden collection stays, with the code compiled for the work and WebKit's caches,
// until memory runs short, which a page at rest never reaches. So once a burst of the page's calls (a
// thread shown, an editor opened, a command run) has been followed by a long quiet, when the person
// has most likely left the window, the shell asks the web process (extension/collect.c) for WebKit's
// strict memory release, once; a page at rest, or one that calls now and then, is left alone.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarnwick::shell::webkit {

// The quiet after the last call that ends a burst: long enough that the release (about 150 ms of the
// page's thread) and the slower first steps after it (the code compiled again) fall when the person
// is away rather than between two of their steps.
inline constexpr std::chrono::milliseconds kCollectQuiet{30000};
// The calls a burst needs for its end to ask for a collection; a smaller one is forgotten.
inline constexpr std::uint64_t kCollectBurst = 30;
// The folder, beside the module (or program) the shell is in, of the web process's part.
inline constexpr const char* kWebExtensionsFolder = "web-extensions";
inline constexpr const char* kCollectMessage = "tarnwick:collect";

// Settings of the web process's script engine, set in the shell's environment before the first web
// process starts and kept from the program's own children (a terminal's programs); a value the user
// set is kept and reaches them as before.
struct EngineSetting {
    const char* name;
    const char* value;
};
// The engine collects its whole heap each time instead of its young objects alone: what opening a
// thread or an editor keeps for a while (answers, parse states, drawn decorations) outlives a young
// collection and then stays until the engine's rare full one, so the window grew about 1 MiB more a
// thread opened.
inline constexpr EngineSetting kWholeHeapCollections{"JSC_useGenerationalGC", "false"};
// A function is compiled by the baseline compiler after ten times the runs the engine asks by default
// (5,000, and 1,000 for one compiled before): opening the workbench and its threads runs many
// functions a few hundred times and no more, and their compiled code, with what the compiler keeps
// beside it, held about 12 MiB of the web process with five threads open. What runs at every key or
// every frame still gets there within the first seconds.
inline constexpr EngineSetting kLaterBaselineCode{"JSC_thresholdForJITAfterWarmUp", "5000"};
inline constexpr EngineSetting kLaterBaselineCodeAgain{"JSC_thresholdForJITSoon", "1000"};
// A function's baseline code is taken by the optimizing compilers after ten times the runs the engine
// asks by default: what opening the threads and their editors runs a few thousand times, and never
// again, kept its optimized code (3-5 MiB of the web process with five threads open), while what
// runs at each key still gets there. Later still (thirty times) cost every key about 2 ms.
inline constexpr EngineSetting kLaterOptimizedCode{"JSC_thresholdForOptimizeAfterWarmUp", "10000"};
inline constexpr EngineSetting kLaterOptimizedCodeAfterLongWarmUp{"JSC_thresholdForOptimizeAfterLongWarmUp",
                                                                  "10000"};
inline constexpr EngineSetting kLaterOptimizedCodeAgain{"JSC_thresholdForOptimizeSoon", "10000"};
// The engine may throw away the bytecode of a function that has not run for a while, and does so
// within seconds rather than minutes: opening the workbench runs thousands of functions once (the
// start, each thread's views), whose bytecode otherwise stays until the strict release after a long
// quiet. A function run again is compiled again from its source, which is kept.
inline constexpr EngineSetting kDroppedIdleBytecode{"JSC_useUnlinkedCodeBlockJettisoning", "true"};
inline constexpr EngineSetting kSoonerIdleBytecode{"JSC_useEagerCodeBlockJettisonTiming", "true"};
// What the shell sets, each the same way.
inline constexpr EngineSetting kEngineSettings[] = {kWholeHeapCollections,
                                                    kDroppedIdleBytecode,
                                                    kSoonerIdleBytecode,
                                                    kLaterBaselineCode,
                                                    kLaterBaselineCodeAgain,
                                                    kLaterOptimizedCode,
                                                    kLaterOptimizedCodeAfterLongWarmUp,
                                                    kLaterOptimizedCodeAgain};

// One window's bursts. The shell runs one timer a burst, which looks again when it fires rather than
// being moved at every call.
class QuietCollect {
public:
    using Clock = std::chrono::steady_clock;
    // A call of the page: true when no timer runs and one is to be started for kCollectQuiet.
    bool call(Clock::time_point now);
    // What the timer's firing at `now` leads to: another wait (the burst goes on), or its end, with
    // the calls to collect after (0: too few, nothing to do).
    struct Fired {
        Clock::duration wait{};
        std::uint64_t collect = 0;
    };
    Fired fired(Clock::time_point now);

private:
    std::uint64_t calls_ = 0;
    Clock::time_point last_;
    bool timing_ = false;
};

}  // namespace tarnwick::shell::webkit
