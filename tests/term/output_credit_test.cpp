// The credit loop between a terminal's pump and the page that draws its output, on a real pseudo
// terminal: a page that follows and stops granting holds the program back with a bounded amount
// sent; granting as it draws lets every byte through; a kill lets the rest go without credit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/numbered_lines.h"
#include "term/control.h"
#include "term/credit_grant.h"
#include "term/output_pump.h"
#include "term/start.h"

namespace tarnwick::term {
namespace {

using namespace std::chrono_literals;

TEST(OutputCreditUnits, CountTheUtf16UnitsOfTheTextALiteralStandsFor) {
    const struct {
        std::string literal;
        std::uint64_t units;
    } cases[] = {
        {R"("")", 0},
        {R"("abc")", 3},
        {R"("a\nb\"c\\")", 6},
        {R"("\u001b[0m")", 4},
        {"\"\xC3\xA9\"", 1},          // é
        {"\"\xE2\x82\xAC x\"", 3},    // € and two more
        {"\"\xF0\x9F\x98\x80\"", 2},  // an emoji is a surrogate pair
        {R"("\ud83d\ude00")", 2},     // the same pair, escaped
        // Long plain runs, counted eight bytes at a time, with escapes and characters at their ends.
        {R"("0123456789abcdef\r\n0123456\u001b[0m")", 29},
        {"\"01234567\xE2\x82\xAC" + std::string(17, 'z') + "\\\\\"", 27},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_units(c.literal), c.units) << c.literal;
        // What the page counts: the decoded text's length in UTF-16.
        const auto text = nlohmann::json::parse(c.literal).get<std::string>();
        std::uint64_t page = 0;
        for (unsigned char byte : text) page += (byte & 0xC0) == 0x80 ? 0 : byte >= 0xF0 ? 2 : 1;
        EXPECT_EQ(page, c.units) << c.literal;
    }
}

// The page: what arrived, in units, and the exit.
struct Page {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    std::uint64_t units = 0;
    bool exited = false;

    TerminalHooks hooks() {
        return {[] { return true; },
                [this](TerminalExited) {
                    std::lock_guard lock(mutex);
                    exited = true;
                    changed.notify_all();
                },
                OutputTarget{.send = [this](std::string_view message_json) {
                    auto piece = nlohmann::json::parse(message_json).get<std::string>();
                    std::lock_guard lock(mutex);
                    text += piece;
                    units += utf16_units(message_json);
                    changed.notify_all();
                    return true;
                }}};
    }
    template <class Pred>
    bool wait(Pred pred, std::chrono::seconds bound = 60s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [&] { return pred(); });
    }
};

TerminalOptions flood_options(int lines) {
    TerminalOptions options;
    options.shell = "/bin/sh";
    // Waits for a line first, so the page follows before the flood begins.
    options.args = {"-c", "stty -echo; read go; seq 1 " + std::to_string(lines) + "; echo done"};
    options.env = {{"PS1", ""}};
    return options;
}

constexpr int kLines = 2000000;  // about 14.9 MB, well over the window
static_assert(credit_window + credit_window / 2 < 14'800'000, "the flood is to be well over the window");

// Starts the flood with the page following it; the terminal's id.
std::uint32_t start_followed_flood(TerminalRegistry& registry, Page& page) {
    auto info = start_terminal(registry, flood_options(kLines), "main", page.hooks());
    EXPECT_TRUE(info) << info.error().message();
    if (!info) return 0;
    EXPECT_TRUE(grant_terminal_credit(registry, info->id, "main", {.units = 0}));
    EXPECT_TRUE(write_terminal(registry, info->id, "\n"));
    return info->id;
}

TEST(OutputCredit, APageThatGrantsNothingHoldsTheProgramBackAndGrantingLetsEveryLineThrough) {
    TerminalRegistry registry;
    Page page;
    const std::uint32_t id = start_followed_flood(registry, page);
    ASSERT_NE(id, 0u);

    // It sends up to the window (and one message past it), then waits for the page.
    ASSERT_TRUE(page.wait([&] { return page.units >= credit_window; }));
    EXPECT_FALSE(page.wait([&] { return page.units > credit_window + batch_limit || page.exited; }, 1s));

    // Granting what arrived, as a page that draws it at once would.
    std::uint64_t granted = 0;
    for (bool exited = false; !exited;) {
        ASSERT_TRUE(page.wait([&] { return page.exited || page.units > granted; })) << "no output";
        std::uint64_t arrived = 0;
        {
            std::lock_guard lock(page.mutex);
            arrived = page.units;
            exited = page.exited;
        }
        // A terminal whose output has ended is gone from the registry: nothing is owed any more.
        if (!exited && !grant_terminal_credit(registry, id, "main", {.units = arrived - granted})) {
            ASSERT_TRUE(page.wait([&] { return page.exited; }));
            exited = true;
        }
        granted = arrived;
    }

    std::lock_guard lock(page.mutex);
    EXPECT_EQ(tarnwick::testing::numbered_lines_through(page.text), kLines);
    EXPECT_NE(page.text.find("done"), std::string::npos);
}

TEST(OutputCredit, AKilledTerminalSendsWhatIsLeftWithoutCredit) {
    TerminalRegistry registry;
    Page page;
    const std::uint32_t id = start_followed_flood(registry, page);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(page.wait([&] { return page.units >= credit_window; }));

    ASSERT_TRUE(kill_terminal(registry, id));
    EXPECT_TRUE(page.wait([&] { return page.exited; }));
}

TEST(OutputCredit, APageIsGivenUpOnlyOnceItHasHeldTheWholeWindowSilentForTheStall) {
    constexpr auto stall = 500ms;
    OutputCredit credit(stall);
    credit.grant("main", 0);
    // The window fills long after the page's last grant (a busy machine, a slow program): the page
    // had nothing to grant until now, so it is still waited for.
    for (const auto followed = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - followed < stall + stall / 5;)
        std::this_thread::yield();
    credit.sent(credit_window);
    EXPECT_FALSE(credit.wait_for_room(std::chrono::steady_clock::now()));
    // Silent for the stall with the window full, it is no longer waited for.
    bool given_up = false;
    for (const auto until = std::chrono::steady_clock::now() + 20 * stall;
         !given_up && std::chrono::steady_clock::now() < until;)
        given_up = credit.wait_for_room(std::chrono::steady_clock::now() + stall / 10);
    EXPECT_TRUE(given_up);
}

TEST(OutputCredit, AFollowerThatStartsAgainOwesNothingFromBefore) {
    OutputCredit credit;
    credit.grant("main", 0);
    credit.sent(credit_window);
    EXPECT_FALSE(credit.wait_for_room(std::chrono::steady_clock::now() + 10ms));
    // A reloaded page of the same window follows from now on.
    credit.grant("main", 0);
    EXPECT_TRUE(credit.wait_for_room(std::chrono::steady_clock::now()));
    // Another window that follows is waited for on its own.
    credit.grant("other", 0);
    credit.sent(credit_window);
    EXPECT_FALSE(credit.wait_for_room(std::chrono::steady_clock::now() + 10ms));
    credit.grant("main", credit_window);
    EXPECT_FALSE(credit.wait_for_room(std::chrono::steady_clock::now() + 10ms));
    credit.grant("other", 1);
    EXPECT_TRUE(credit.wait_for_room(std::chrono::steady_clock::now()));
}

TEST(OutputCredit, TwoPagesOfOneWindowAreEachOwedWhatTheyWereSent) {
    OutputCredit credit;
    const auto no_wait = [&] { return credit.wait_for_room(std::chrono::steady_clock::now() + 10ms); };
    credit.take("main", {.page = "first", .units = 0});
    credit.take("main", {.page = "second", .units = 0});
    credit.sent(credit_window);
    // The first page drawing twice as much does not let the pump past the second page.
    credit.take("main", {.page = "first", .units = credit_window / 2});
    credit.take("main", {.page = "first", .units = credit_window / 2});
    EXPECT_FALSE(no_wait());
    credit.take("main", {.page = "second", .units = 1});
    EXPECT_TRUE(no_wait());

    // A page that leaves (hidden) is not waited for; back, it follows from then on.
    credit.sent(credit_window);
    credit.take("main", {.page = "first", .units = credit_window});
    credit.take("main", {.page = "second", .leave = true});
    EXPECT_TRUE(no_wait());
    credit.take("main", {.page = "second", .units = 0});
    credit.sent(credit_window);
    credit.take("main", {.page = "first", .units = credit_window});
    EXPECT_FALSE(no_wait());
    // Reloaded under its key, it owes nothing from before.
    credit.take("main", {.page = "second", .units = 0});
    EXPECT_TRUE(no_wait());
    // A leave of a page never followed changes nothing.
    credit.take("main", {.page = "third", .leave = true});
    EXPECT_TRUE(no_wait());
}

TEST(CreditGrantArgs, ReadUnitsAPageKeyAndALeave) {
    const auto read = [](nlohmann::json args) {
        return read_credit_grant(app::CommandArgs("session_output_credit", "main", std::move(args)));
    };
    auto plain = read({{"units", 7}});
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(plain->units, 7u);
    EXPECT_EQ(plain->page, "");
    EXPECT_FALSE(plain->leave);
    auto named = read({{"units", 0}, {"page", "a1-B_" + std::string(59, 'z')}, {"leave", true}});
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->page.size(), page_key_limit);
    EXPECT_TRUE(named->leave);

    const nlohmann::json bad_keys[] = {
        "", std::string(page_key_limit + 1, 'a'), "main page x", "caf\u00e9", "a/b", 12};
    for (const auto& key : bad_keys) {
        auto refused = read({{"units", 0}, {"page", key}});
        ASSERT_FALSE(refused) << key;
        EXPECT_NE(refused.error().find("`page`"), std::string::npos) << refused.error();
    }
    EXPECT_FALSE(read({{"units", -1}}));
    EXPECT_FALSE(read({{"units", 1}, {"leave", "yes"}}));
}

}  // namespace
}  // namespace tarnwick::term
