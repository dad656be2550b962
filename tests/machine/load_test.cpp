/*
 * Text in the form of /proc/stat and /proc/meminfo is parsed into counters and byte figures, two
 * processor readings give a busy share, and that share with the memory figures becomes a JSON
 * sample. The LoadSampler tests then drive this path one tick at a time with made-up readings and
 * gather what is sent and what is logged. Processor counters grow from boot, so a share needs the
 * previous reading, which the sampler keeps between ticks. Most tests use fixed text and times;
 * one reads the real files and checks ranges only.
 */
#include "machine/load.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnwick::machine {
namespace {

using namespace std::chrono_literals;

// The columns are user, nice, system, idle, iowait, irq, softirq, steal, guest and guest_nice.
// Busy is 100 + 50 = 150, idle is 800 + 50, and together they make 1000.
constexpr std::string_view kStatBefore =
    "cpu  100 0 50 800 50 0 0 0 0 0\n"
    "cpu0 50 0 25 400 25 0 0 0 0 0\n"
    "intr 12345 0 0\n";
// Busy is 160 + 10 + 80 = 250 and the total 1200. Adding the guest column would count those 30
// twice and give 1230.
constexpr std::string_view kStatAfter =
    "cpu  160 10 80 900 50 0 0 0 30 0\n"
    "cpu0 80 5 40 450 25 0 0 0 15 0\n";

TEST(ProcStat, AllProcessorsLineWithIdleAndIowaitAsIdleAndGuestLeftOut) {
    auto before = parse_proc_stat(kStatBefore);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->busy, 150u);
    EXPECT_EQ(before->total, 1000u);
    auto after = parse_proc_stat(kStatAfter);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->busy, 250u);  // guest (30) is already counted in user
    EXPECT_EQ(after->total, 1200u);
    // Busy grew by 100 while the total grew by 200, which makes 50 percent.
    EXPECT_FLOAT_EQ(busy_percent(*before, *after), 50.0f);
    // Equal totals would mean a division by zero; the answer is 0 instead.
    EXPECT_EQ(busy_percent(*after, *after), 0.0f);  // no time passed
}

TEST(ProcStat, OlderKernelsWithFewerColumnsAndBrokenText) {
    // Columns that are not there count as zero: busy is 1 + 2 + 3 and the total 10.
    auto four = parse_proc_stat("cpu  1 2 3 4\n");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->busy, 6u);
    EXPECT_EQ(four->total, 10u);
    // A line for a single processor does not stand in for the line of all, and fewer than four
    // numbers are not enough.
    for (std::string_view bad : {"", "cpu0 1 2 3 4\n", "cpu  1 2 3\n", "cpu  a b c d\n"})
        EXPECT_FALSE(parse_proc_stat(bad)) << bad;
}

TEST(MemInfo, TotalAndAvailableInBytes) {
    auto m = parse_meminfo(
        "MemTotal:       16318460 kB\nMemFree:         1000000 kB\n"
        "MemAvailable:    8000000 kB\nBuffers:          100 kB\n");
    EXPECT_EQ(m.total, 16318460ull * 1024);
    EXPECT_EQ(m.available, 8000000ull * 1024);
    // Without a MemAvailable line the MemFree figure takes its place.
    EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n").available, 1024u * 1024);
    // A total that is absent or not a number becomes 0, the same figure that kRefused below uses
    // for a refused reading.
    EXPECT_EQ(parse_meminfo("MemFree: 1024 kB\n").total, 0u);
    EXPECT_EQ(parse_meminfo("MemTotal: lots\n").total, 0u);
}

TEST(MachineReading, RealProcFilesGiveFigures) {
    LoadReading first = read_machine_load();
    ASSERT_TRUE(first.cpu);
    EXPECT_GT(first.cpu->total, 0u);
    EXPECT_LE(first.cpu->busy, first.cpu->total);
    EXPECT_GT(first.memory.total, 0u);
    EXPECT_LE(first.memory.available, first.memory.total);
    LoadReading second = read_machine_load();
    // The two readings may come so close together that no counter has moved, so only the bounds
    // can be checked.
    const float busy = busy_percent(*first.cpu, *second.cpu);
    EXPECT_GE(busy, 0.0f);
    EXPECT_LE(busy, 100.0f);
}

TEST(MachineSample, ClampedAndWrittenInItsOrder) {
    struct Case {
        float cpu;
        MemoryFigures memory;
        std::string json;
    };
    // NaN becomes 0 and needs a case of its own, because comparisons with it are false. Used
    // memory is total minus available; with 100 and 400 the unsigned difference would wrap around
    // to a huge number, so it is held at 0. The largest 64-bit value shows that byte counts do not
    // pass through a floating-point type.
    for (
        const auto& [cpu, memory, text] : std::vector<Case>{
            {-3.0f, {100, 40}, R"({"cpuPercent":0.0,"memUsedBytes":60,"memTotalBytes":100})"},
            {250.0f, {100, 40}, R"({"cpuPercent":100.0,"memUsedBytes":60,"memTotalBytes":100})"},
            {std::nanf(""), {100, 40}, R"({"cpuPercent":0.0,"memUsedBytes":60,"memTotalBytes":100})"},
            {50.0f, {100, 400}, R"({"cpuPercent":50.0,"memUsedBytes":0,"memTotalBytes":100})"},
            {12.5f,
             {std::numeric_limits<std::uint64_t>::max(), 0},
             R"({"cpuPercent":12.5,"memUsedBytes":18446744073709551615,"memTotalBytes":18446744073709551615})"},
        }) {
        EXPECT_EQ(to_json(make_sample(cpu, memory)).dump(), text);
    }
}

TEST(SampleDeadline, OnePeriodOnOrFromNowAfterAPause) {
    const auto start = std::chrono::steady_clock::time_point{} + 100s;
    EXPECT_EQ(next_deadline(start, start), start + 2s);
    EXPECT_EQ(next_deadline(start, start + 1s), start + 2s);
    // Woken 30 s late: one sample now, the next one period later, no catch-up burst.
    EXPECT_EQ(next_deadline(start, start + 30s), start + 32s);
    // At exactly one period after the deadline, the next slot is no longer in the future, so the
    // period is counted from now: 2 s + 2 s.
    EXPECT_EQ(next_deadline(start, start + 2s), start + 4s);
}

// The callbacks hold this object's address, so a Ticks must stay where it was made. The sampler is
// declared last because members are built in order and its callbacks use the ones above. Its
// starting counters, 150 of 1000, make the first kGood tick 50 percent.
struct Ticks {
    std::vector<std::string> payloads;
    std::vector<std::string> lines;
    bool fail = false;
    LoadSampler sampler{
        [this](std::string_view, std::string_view payload) -> std::expected<void, std::string> {
            if (fail) return std::unexpected(std::string("no window"));
            payloads.emplace_back(payload);
            return {};
        },
        [this](std::string_view line) { lines.emplace_back(line); }, CpuTimes{150, 1000}};
};

const LoadReading kGood{CpuTimes{250, 1200}, {100, 40}};
// The processor counters are as good as in kGood; the memory total of 0 alone makes this reading a
// refused one.
const LoadReading kRefused{CpuTimes{250, 1200}, {0, 0}};

TEST(LoadSampler, SendsTheBusyShareSinceThePreviousReading) {
    Ticks t;
    t.sampler.tick(kGood);
    // The total grows from 1200 to 1400 while busy stays at 250, so the share is 0. Measured
    // against the starting counters it would be 25 percent.
    t.sampler.tick(LoadReading{CpuTimes{250, 1400}, {100, 40}});
    EXPECT_EQ(t.payloads,
              (std::vector<std::string>{R"({"cpuPercent":50.0,"memUsedBytes":60,"memTotalBytes":100})",
                                        R"({"cpuPercent":0.0,"memUsedBytes":60,"memTotalBytes":100})"}));
    EXPECT_TRUE(t.lines.empty());
}

TEST(LoadSampler, RefusedReadingsAreLoggedOncePerRun) {
    Ticks t;
    for (int i = 0; i < 3; ++i) t.sampler.tick(kRefused);
    EXPECT_EQ(t.lines, std::vector<std::string>{"[machine] the operating system refused a reading"});
    // A good reading ends the run of refusals, so the next refusal is logged again. It is also the
    // only tick here that sends anything.
    t.sampler.tick(kGood);
    t.sampler.tick(kRefused);
    EXPECT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.payloads.size(), 1u);
}

TEST(LoadSampler, FailedSendsAreLoggedOncePerRunAndRefusalsDoNotEndTheRun) {
    Ticks t;
    t.fail = true;
    t.sampler.tick(kGood);
    t.sampler.tick(kGood);
    // Refusals and failed sends are tracked apart: this one logs its own line, and the failed send
    // after it still belongs to the earlier run and stays silent.
    t.sampler.tick(kRefused);
    t.sampler.tick(kGood);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"[machine] could not emit the sample: no window",
                                                 "[machine] the operating system refused a reading"}));
    t.fail = false;
    // A send that succeeds ends the run, so the failure after it gets a new line, the third in
    // all.
    t.sampler.tick(kGood);
    t.fail = true;
    t.sampler.tick(kGood);
    EXPECT_EQ(t.lines.back(), "[machine] could not emit the sample: no window");
    EXPECT_EQ(t.lines.size(), 3u);
}

}  // namespace
}  // namespace tarnwick::machine
