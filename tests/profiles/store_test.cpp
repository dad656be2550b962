/*
 * Drives the profile store against temporary folders: one JSON file per profile, which is listed,
 * read, written, deleted, seeded from a shipped folder and matched with thread records. Some calls
 * find the agents folder themselves and others are handed it, so the tests plant files through one
 * route and read them back through the other. Much of the input is raw text put straight on disk,
 * because a checked write would refuse it or lay it out anew. Errors are compared by kind and
 * often by their full message, so rewording a message means changing the tests too. The last two
 * tests leave the temporary home aside and take the real shipped profiles from the source tree.
 */
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "profiles/checks.h"
#include "profiles/mcp_wiring.h"
#include "profiles/operations.h"
#include "profiles/store.h"
#include "support/event_recorder.h"
#include "support/hostile_files.h"
#include "support/temp_home.h"
#include "threads/registry.h"

namespace tarnwick::profiles {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Joins the JSON by hand and escapes nothing, so id and name must be plain text. `more` goes in
// just before the closing brace and therefore has to begin with a comma: `,"mcp":{}` gives
// `..."resume":{"kind":"none"},"mcp":{}}`.
std::string profile_text(std::string_view id, std::string_view name, std::string_view more = "") {
    return R"({"id":")" + std::string(id) + R"(","name":")" + std::string(name) +
           R"(","command":"agent","resume":{"kind":"none"})" + std::string(more) + "}";
}

// The parser used here accepts records that a write later refuses, such as one with an empty
// `oneShot`. The refused-write test depends on that to get its records built at all.
AgentProfile profile(std::string_view id, std::string_view name = "A", std::string_view more = "") {
    return agent_profile_from_json_text(profile_text(id, name, more)).value();
}

std::vector<std::string> ids_of(const std::vector<AgentProfile>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.id);
    return out;
}

// The names are sorted because directory iteration has no defined order. The error code keeps a
// folder that cannot be opened from throwing; it gives an empty list. Entries of all kinds are
// included, so a leftover temporary file would show up in a comparison.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The agents folder does not exist when a test begins; the first write_file or successful store
// write makes it. Several tests rely on this to show that a refused operation left the disk alone.
class ProfileStore : public testing::TempHome {
protected:
    // Has to be the folder that read_agent_profile and list_agent_profiles find without being
    // told, or files planted here would go unseen by them.
    fs::path agents() const { return quorrel_home() / "agents"; }
    fs::path shipped() const { return root() / "shipped"; }
    // Folds a read into one string, "ok" or "kind: message", so a single comparison covers both
    // halves of an error. The profile itself is dropped on success.
    std::string kind_of(const Result<AgentProfile>& read) {
        return read ? "ok" : std::string(read.error().kind_name()) + ": " + read.error().message();
    }
};

// A link to /dev/zero, a FIFO or a huge file among the profiles is passed over promptly and in
// bounded memory, by the listing and by a read of its id alike; the others still list.
TEST_F(ProfileStore, AHostileProfileFileIsPassedOverPromptlyInBoundedMemory) {
    using tarnwick::testing::Hostile;
    for (const Hostile kind : tarnwick::testing::every_hostile()) {
        SCOPED_TRACE(std::string(tarnwick::testing::hostile_name(kind)));
        // Clears what the previous kind left at h.json. For a link, remove_all takes away the link
        // and not what it points to.
        fs::remove_all(agents());
        write_file(agents() / "a.json", profile_text("a", "Alpha"));
        tarnwick::testing::plant_hostile(agents() / "h.json", kind);
        // Both outcomes are packed into one string, since the answer of the bounded run is text.
        auto run = tarnwick::testing::run_bounded([&] {
            auto listed = list_agent_profiles_in(agents());
            std::string answer =
                listed ? "listed " + std::to_string(listed->size()) : listed.error().message();
            return answer + "; " + kind_of(read_agent_profile_in(agents(), "h"));
        });
        // An assertion, so a run that did not finish ends the test here instead of going on to the
        // next kind.
        ASSERT_TRUE(run.finished) << run.answer;
        EXPECT_LT(run.peak_growth, tarnwick::testing::kBoundedGrowth);
        // Only a.json counts in the listing. Asking for h gives the same answer as a file that is
        // not there, not profileInvalid.
        EXPECT_EQ(run.answer, "listed 1; profileNotFound: agent profile 'h' was not found");
    }
}

// Nearly every file planted here carries an id of its own, so one that slipped into the listing
// would change the count and show which it was.
TEST_F(ProfileStore, ListingReadsEveryValidProfileFileByName) {
    // A missing agents folder reads as an empty list, not as an error.
    EXPECT_EQ(list_agent_profiles().value(), std::vector<AgentProfile>{});
    write_file(agents() / "b.json", profile_text("b", "Zed"));
    write_file(agents() / "c.json", profile_text("c", "Zed"));
    write_file(agents() / "a.json", profile_text("a", "Alpha"));
    // Not profile files: another extension, one in capitals, a hidden name without an extension, a
    // sub-folder, and a text that is not UTF-8.
    write_file(agents() / "notes.txt", profile_text("t", "T"));
    write_file(agents() / "caps.JSON", profile_text("u", "U"));
    // To std::filesystem this name is all stem: its extension is empty, so a comparison with
    // ".json" fails.
    write_file(agents() / ".json", profile_text("v", "V"));
    write_file(agents() / "a.json.bak", profile_text("w", "W"));
    write_file(agents() / "sub" / "x.json", profile_text("x", "X"));
    // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text cannot
    // be decoded.
    write_file(agents() / "latin.json",
               "{\"id\":\"l\",\"name\":\"\xE9\",\"command\":\"c\",\"resume\":{\"kind\":\"none\"}}");
    // A broken file and one that fails a load check are left out; reading them says why.
    write_file(agents() / "broken.json", R"({"id":"broken",)");
    // Well-formed JSON that parses but fails a check: the pointer is a single space, and blank
    // counts as empty.
    write_file(
        agents() / "gate.json",
        profile_text(
            "gate", "G",
            R"(,"startupScreen":{"trust":{"question":"q","accept":"y","reject":"n"},"pointer":" ","ready":{"prompt":">","frame":"-"}})"));
    // A copy under another name lists with the id written inside it.
    write_file(agents() / "copy.json", profile_text("inside", "Copy"));

    const auto listed = list_agent_profiles().value();
    // The four are a.json, b.json, c.json and copy.json. The assertion also guards the indexing up
    // to listed[3] below.
    ASSERT_EQ(ids_of(listed).size(), 4u);
    // The order follows the name and not the id or the file: Alpha, Copy, Zed, Zed.
    EXPECT_EQ(listed[0].id, "a");
    EXPECT_EQ(listed[1].id, "inside");
    // Same names keep the folder's listing order.
    std::vector<std::string> zeds;
    // The expected order is read from the folder because b before c is not guaranteed. The listing
    // has to sort stably to match it.
    for (const auto& entry : fs::directory_iterator(agents()))
        if (entry.path().stem() == "b" || entry.path().stem() == "c")
            zeds.push_back(entry.path().stem().string());
    EXPECT_EQ((std::vector<std::string>{listed[2].id, listed[3].id}), zeds);

    // The planted text `{"id":"broken",` is 15 characters long, so the parser runs out of input at
    // column 15.
    EXPECT_EQ(kind_of(read_agent_profile("broken")),
              "profileInvalid: agent profile 'broken' is not valid: EOF while parsing an object at line 1 "
              "column 15");
    EXPECT_TRUE(
        kind_of(read_agent_profile("gate"))
            .starts_with(
                "profileInvalid: agent profile 'gate' is not valid: `startupScreen` leaves pointer empty"));
    // A read goes by file name and does not search the ids inside. "inside" appears in the listing
    // but there is no inside.json, while "copy" finds the file and returns the record with the id
    // "inside".
    EXPECT_EQ(kind_of(read_agent_profile("inside")), "profileNotFound: agent profile 'inside' was not found");
    // Text that is not UTF-8 is treated as no profile at all, unlike broken.json, which is
    // reported as invalid.
    EXPECT_EQ(kind_of(read_agent_profile("latin")), "profileNotFound: agent profile 'latin' was not found");
    EXPECT_EQ(read_agent_profile("copy").value().id, "inside");
}

TEST_F(ProfileStore, AnIdThatIsNotOneFileNameNamesNoProfile) {
    // Lies one level above the agents folder, where "../x" would lead if the id were simply joined
    // to the path. In the same way "a/../a" would lead to a.json.
    write_file(quorrel_home() / "x.json", profile_text("x", "X"));
    write_file(agents() / "a.json", profile_text("a", "A"));
    // The backslash and colon forms are included although a POSIX file system takes both as
    // ordinary characters in a name.
    for (std::string id : {"", ".", "..", "../x", "..\\x", "a/../a", "sub/a", "C:x", "a:b", "/abs"}) {
        EXPECT_EQ(kind_of(read_agent_profile(id)),
                  "profileNotFound: agent profile '" + id + "' was not found");
        auto deleted = delete_agent_profile(agents(), id);
        ASSERT_FALSE(deleted) << id;
        EXPECT_EQ(deleted.error().kind_name(), "profileNotFound");
    }
    // Both targets outlive the deletes as well as the reads, so no id was resolved as a path.
    EXPECT_TRUE(fs::exists(quorrel_home() / "x.json"));
    EXPECT_TRUE(fs::exists(agents() / "a.json"));
}

TEST_F(ProfileStore, WritingSlugsTheIdAndReplacesTheFileWhole) {
    // The id is lowered and its space turned into a hyphen, giving "my-agent". The returned record
    // carries the new id, so a caller has to go on with that one and not with the id it passed in.
    const auto stored = write_agent_profile(agents(), profile("My Agent", "Mine")).value();
    EXPECT_EQ(stored.id, "my-agent");
    // Fixes the layout on disk: two-space indent, no newline at the end, and `args` written out
    // although the source text had none. Other members that were not set are left out.
    EXPECT_EQ(
        read_file(agents() / "my-agent.json"),
        "{\n  \"id\": \"my-agent\",\n  \"name\": \"Mine\",\n  \"command\": \"agent\",\n  \"args\": [],\n"
        "  \"resume\": {\n    \"kind\": \"none\"\n  }\n}");
    EXPECT_EQ(read_agent_profile("my-agent").value(), stored);
    // Saving again under the slug replaces the same file; nothing else is left beside it.
    ASSERT_TRUE(write_agent_profile(agents(), profile("my-agent", "Again")));
    EXPECT_EQ(folder_names(agents()), (std::vector<std::string>{"my-agent.json"}));
    EXPECT_EQ(read_agent_profile("my-agent").value().name, "Again");
}

TEST_F(ProfileStore, ARefusedWriteTouchesNothing) {
    struct Case {
        AgentProfile profile;
        std::string kind, message;
    };
    AgentProfile blank_command = profile("Blank", "B");
    // Spaces and a tab count as no command. It is set on the finished record, since profile_text
    // always writes "agent".
    blank_command.command = " \t ";
    // Copied from the blank-command record so that it has two faults at once; the error that comes
    // back then shows which check runs first.
    AgentProfile punctuation = blank_command;
    punctuation.id = "?!";
    const std::vector<Case> cases{
        {blank_command, "profileInvalid",
         "agent profile 'blank' is not valid: a profile without an executable is not a profile"},
        // The id is looked at first.
        {punctuation, "invalidThreadName",
         "'?!' cannot be used as a thread name: it has no letters or digits to build a branch name from"},
        {profile("x", "X", R"(,"oneShot":{})"), "profileInvalid",
         "agent profile 'x' is not valid: `oneShot` declares arguments and none of them carries `{prompt}`, "
         "so the "
         "agent would never be told what to rewrite. Put the marker where the prompt goes, or remove "
         "`oneShot`."},
    };
    for (const auto& c : cases) {
        auto written = write_agent_profile(agents(), c.profile);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind_name(), c.kind);
        EXPECT_EQ(written.error().message(), c.message);
        // Even the folder is not made, so the checks have to come before any work on disk.
        EXPECT_FALSE(fs::exists(agents()));
    }
}

// A shipped profile is copied in when missing, replaced when the installed copy equals one of its
// earlier shipped versions as a record, and kept otherwise.
TEST_F(ProfileStore, ShippedProfilesInstallAndUpdateButNeverOverwriteAnEdit) {
    // Each id stands for one outcome: a is an untouched old copy and gets replaced, b is edited, c
    // has no earlier versions on record, d cannot be parsed, and e is missing and gets installed.
    const std::string old_a = profile_text("a", "Old A");
    for (std::string id : {"a", "b", "c", "d", "e"})
        write_file(shipped() / (id + ".json"), profile_text(id, "New " + id));
    write_file(shipped() / "readme.txt", "not a profile");
    // Earlier versions: a's matches the installed copy as a record although its layout, member
    // order and unknown members differ; b's does not match the edited copy; d's copy does not parse.
    write_file(shipped() / "_superseded" / "a" / "1.json", old_a);
    // A second earlier version that does not match the installed copy. One match among the
    // versions is enough for the update.
    write_file(shipped() / "_superseded" / "a" / "2.JSON", profile_text("a", "Other"));
    write_file(shipped() / "_superseded" / "b" / "old.json", profile_text("b", "Old B"));
    write_file(shipped() / "_superseded" / "d" / "old.json", profile_text("d", "Old D"));
    // Compared after parsing: the unknown `x` is dropped and a null `env` equals an absent one, so
    // this is the same record as old_a.
    write_file(
        agents() / "a.json",
        R"({ "resume": {"kind": "none"}, "x": 1, "command": "agent", "name": "Old A", "id": "a", "env": null })");
    write_file(agents() / "b.json", profile_text("b", "Old B, edited"));
    // Without a folder of earlier versions, an old copy cannot be told from an edited one, so it
    // is kept.
    write_file(agents() / "c.json", profile_text("c", "Old C"));
    write_file(agents() / "d.json", "{ not json");

    // The answer names the profiles that were written, whether new or updated. The three that were
    // kept are not in it.
    EXPECT_EQ(install_shipped_profiles(shipped()).value(), (std::vector<std::string>{"a", "e"}));
    // The shipped text arrives byte for byte, not in the indented layout that write_agent_profile
    // produces.
    EXPECT_EQ(read_file(agents() / "a.json"), profile_text("a", "New a"));
    EXPECT_EQ(read_file(agents() / "e.json"), profile_text("e", "New e"));
    EXPECT_EQ(read_file(agents() / "b.json"), profile_text("b", "Old B, edited"));
    EXPECT_EQ(read_file(agents() / "c.json"), profile_text("c", "Old C"));
    EXPECT_EQ(read_file(agents() / "d.json"), "{ not json");
    // Neither readme.txt nor the `_superseded` folder is carried over.
    EXPECT_EQ(folder_names(agents()),
              (std::vector<std::string>{"a.json", "b.json", "c.json", "d.json", "e.json"}));
    // Up to date now: a second run writes nothing.
    EXPECT_EQ(install_shipped_profiles(shipped()).value(), std::vector<std::string>{});

    // A shipped folder that is not there is an error, whereas a missing agents folder is simply
    // created.
    EXPECT_EQ(install_shipped_profiles(root() / "nowhere").error().kind_name(), "ioError");
}

TEST_F(ProfileStore, RestoringDefaultsBringsBackADeletedProfileAndKeepsAnEdit) {
    write_file(shipped() / "a.json", profile_text("a", "A"));
    write_file(shipped() / "b.json", profile_text("b", "B"));
    ASSERT_EQ(install_shipped_profiles(shipped()).value(), (std::vector<std::string>{"a", "b"}));

    ASSERT_TRUE(delete_agent_profile(agents(), "a"));
    write_file(agents() / "b.json", profile_text("b", "B, mine"));
    // b differs from the shipped text but is present and has no earlier versions on record, so
    // only a is restored.
    EXPECT_EQ(to_json(restore_default_profiles(shipped()).value()).dump(), R"({"restored":["a"]})");
    EXPECT_EQ(read_file(agents() / "a.json"), profile_text("a", "A"));
    EXPECT_EQ(to_json(restore_default_profiles(shipped()).value()).dump(), R"({"restored":[]})");
    EXPECT_EQ(read_file(agents() / "b.json"), profile_text("b", "B, mine"));

    // With no shipped folder known, an explicit restore answers with an error. Seeding at start-up
    // meets the same case with a log line.
    auto none = restore_default_profiles(std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "not implemented yet: no shipped profile directory was found");
}

TEST_F(ProfileStore, SeedingAtStartUpReportsWhatItDid) {
    ::testing::internal::CaptureStderr();
    seed_shipped_profiles(std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[profiles] no shipped profile directory found\n");

    write_file(shipped() / "a.json", profile_text("a", "A"));
    write_file(shipped() / "b.json", profile_text("b", "B"));
    // What it seeded is a line on standard output, none on standard error.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    seed_shipped_profiles(shipped());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The number counts the files written in this run. The next run finds both present and writes
    // none, so it prints nothing at all.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[profiles] seeded 2 profile(s)\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    seed_shipped_profiles(shipped());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    // An agents folder that cannot be made: the start goes on, the failure is logged.
    fs::remove_all(agents());
    // A plain file can take this path only because remove_all has just cleared the folder away.
    // Making the folder then fails, which brings about the io error.
    write_file(agents(), "a file where the folder goes");
    ::testing::internal::CaptureStderr();
    seed_shipped_profiles(shipped());
    EXPECT_TRUE(
        ::testing::internal::GetCapturedStderr().starts_with("[profiles] seeding failed: io error: "));
}

// The name repeats the id, the role stays unset and the creation time is fixed, so a test in which
// roles or order matter has to set those itself.
threads::ThreadRecord thread_using(std::string id, std::string profile_id) {
    threads::ThreadRecord record;
    record.id = std::move(id);
    record.name = record.id;
    record.agent_profile_id = std::move(profile_id);
    record.created_at = "2024-01-01T00:00:00Z";
    return record;
}

TEST_F(ProfileStore, DeletingAnnouncesTheProfileMissingToEachThreadThatUsesIt) {
    threads::ThreadRegistry registry;
    for (auto [id, used] : {std::pair{"t1", "gone"}, {"t2", "kept"}, {"t3", "gone"}})
        ASSERT_TRUE(registry.append_thread(thread_using(id, used)));
    ASSERT_TRUE(write_agent_profile(agents(), profile("gone")));
    ASSERT_TRUE(write_agent_profile(agents(), profile("unused")));

    testing::EventRecorder events;
    // The answer lists the threads that name the deleted profile, here t1 and t3; t2 uses "kept"
    // and is left out.
    EXPECT_EQ(to_json(delete_profile(registry, events.recorder(), "gone").value()).dump(),
              R"({"affectedThreadIds":["t1","t3"]})");
    const auto sent = events.events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "profile_missing");
    // One event goes out per affected thread, in the same order as the ids in the answer.
    EXPECT_EQ(sent[0].payload, R"({"threadId":"t1","profileId":"gone"})");
    EXPECT_EQ(sent[1].payload, R"({"threadId":"t3","profileId":"gone"})");
    // The threads keep their profile; the front end learns of the loss from the event.
    EXPECT_EQ(registry.get_thread("t1").value().agent_profile_id, "gone");
    EXPECT_FALSE(fs::exists(agents() / "gone.json"));

    // A profile that no thread names is deleted with an empty list and without an event.
    EXPECT_EQ(to_json(delete_profile(registry, events.recorder(), "unused").value()).dump(),
              R"({"affectedThreadIds":[]})");
    // The file decides, not the threads: t1 and t3 still name "gone", yet a second delete fails.
    // The event count stays at 2, so a failed delete announces nothing.
    auto again = delete_profile(registry, events.recorder(), "gone");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "agent profile 'gone' was not found");
    EXPECT_EQ(events.events().size(), 2u);

    // A failed emission is logged and the others still go out.
    ASSERT_TRUE(write_agent_profile(agents(), profile("kept")));
    ::testing::internal::CaptureStderr();
    // An emitter that refuses each event. The delete still succeeds and reports t2, so announcing
    // is no condition for deleting.
    auto refused = [](std::string_view, std::string_view) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no window"));
    };
    EXPECT_EQ(delete_profile(registry, refused, "kept").value().affected_thread_ids,
              std::vector<std::string>{"t2"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ipc] profile_missing could not be emitted: no window\n");
}

TEST_F(ProfileStore, SavingRefusesAThreadsIdentityAndMarksTheWiringChanged) {
    threads::ThreadRegistry registry;
    // The thread must be registered first: "t-7" in the arguments below counts as an identity
    // because the registry knows a thread by that id.
    ASSERT_TRUE(registry.append_thread(thread_using("t-7", "x")));
    auto refused = save_profile(registry, profile("Shared", "S", R"(,"mcp":{"args":["--thread","t-7"]})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind_name(), "mcp_identity_in_config");
    // The refusal comes before both writes: no profile is stored and no change mark is made.
    EXPECT_FALSE(fs::exists(agents()));
    EXPECT_FALSE(fs::exists(data_dir() / "mcp" / "changed.json"));

    // Accepted because the arguments carry the name of a variable and not the id of a thread. A
    // profile may be used by several threads, so a fixed id would be wrong for all but one.
    const auto stored = save_profile(
        registry, profile("Shared", "S", R"(,"mcp":{"args":["--thread-var","TARNWICK_THREAD"]})"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, "shared");
    const auto marks = read_mcp_changes(data_dir() / "mcp");
    ASSERT_EQ(marks.size(), 1u);
    // The mark is filed under the slug "shared", not under the "Shared" that was passed in.
    EXPECT_EQ(marks.begin()->first, "shared");
    // save_profile is not given a time, so only the length of the stamp can be compared: 20
    // characters.
    EXPECT_EQ(marks.begin()->second.size(), std::string("2025-01-01T00:00:00Z").size());
}

TEST_F(ProfileStore, ChangeMarksAreOneSortedObjectOfStamps) {
    const fs::path mcp = data_dir() / "mcp";
    EXPECT_TRUE(read_mcp_changes(mcp).empty());
    // Each write merges into what the file already holds. After b, a and a again there are two
    // keys, sorted, and a has the later of its two stamps.
    ASSERT_TRUE(write_mcp_changes(mcp, {"b"}, "2025-01-01T00:00:01Z"));
    ASSERT_TRUE(write_mcp_changes(mcp, {"a"}, "2025-01-01T00:00:02Z"));
    ASSERT_TRUE(write_mcp_changes(mcp, {"a"}, "2025-01-01T00:00:03Z"));
    EXPECT_EQ(read_file(mcp / "changed.json"),
              "{\n  \"a\": \"2025-01-01T00:00:03Z\",\n  \"b\": \"2025-01-01T00:00:01Z\"\n}");
    // An array, a stamp that is not a string, and text after the object. Each makes the whole file
    // read as no marks, and the next write starts afresh, leaving just c.
    for (std::string bad : {"[]", R"({"a":1})", R"({"a":"x"} x)"}) {
        write_file(mcp / "changed.json", bad);
        EXPECT_TRUE(read_mcp_changes(mcp).empty()) << bad;
        ASSERT_TRUE(write_mcp_changes(mcp, {"c"}, "s"));
        EXPECT_EQ(read_file(mcp / "changed.json"), "{\n  \"c\": \"s\"\n}");
    }
    // An empty list of ids still creates the folder and a file holding an empty object.
    ASSERT_TRUE(write_mcp_changes(mcp / "empty", {}, "s"));
    EXPECT_EQ(read_file(mcp / "empty" / "changed.json"), "{}");
}

// Launch choices, with stand-in agent programs of our own on PATH.
TEST_F(ProfileStore, ChoicesPreselectTheLatestThreadsInstalledProfile) {
    const fs::path bin = root() / "bin";
    for (std::string program : {"here-one", "here-two"}) {
        // The permissions set next matter: without the execute bit a file on PATH is not a program
        // that can be run.
        write_file(bin / program, "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / program, fs::perms::owner_all);
    }
    // PATH holds this one folder and nothing else, so programs installed on the machine cannot
    // affect the answer.
    testing::ScopedEnv path("PATH", bin.string());
    auto with_command = [](std::string id, std::string command) {
        AgentProfile p = profile(id, id);
        p.command = std::move(command);
        return p;
    };
    ASSERT_TRUE(write_agent_profile(agents(), with_command("one", "here-one")));
    ASSERT_TRUE(write_agent_profile(agents(), with_command("absent", "not-on-path")));

    // Records are written straight into the threads folder and no registry is built, so
    // launch_profile_choices has to read them from disk.
    const fs::path threads_folder = app::threads_dir().value();
    auto store = [&](std::string id, std::string profile_id, std::optional<std::string> role,
                     std::string created) {
        auto record = thread_using(std::move(id), std::move(profile_id));
        record.role = std::move(role);
        record.created_at = std::move(created);
        ASSERT_TRUE(threads::write_thread_record(threads_folder, record.id, record));
    };
    store("t1", "one", "dev", "2024-01-01T00:00:00Z");
    // The latest dev thread uses a profile whose program is missing. While "one" is the single
    // installed profile, dev falls back to it.
    store("t2", "absent", "dev", "2024-02-01T00:00:00Z");
    store("t3", "one", "review", "2024-03-01T00:00:00Z");
    // The newest of the four has no role, so it decides nothing for any role asked about. The
    // repeated "dev" in the request below yields one entry.
    store("t4", "absent", std::nullopt, "2024-04-01T00:00:00Z");

    // One installed profile: it is the default for every role whose latest thread has none installed.
    EXPECT_EQ(
        to_json(launch_profile_choices({"dev", "review", "new", "dev"}).value()).dump(),
        R"({"installed":{"absent":false,"one":true},"preselected":{"dev":"one","review":"one","new":"one"}})");

    // Two installed: no default, so a role without an installed latest profile gets null.
    ASSERT_TRUE(write_agent_profile(agents(), with_command("two", "here-two")));
    // Newer than t3, so its role moves from "one" to "two". The dev role becomes null although t1
    // used the installed "one": only the latest thread counts, and older ones are not searched.
    store("t5", "two", "review", "2024-05-01T00:00:00Z");
    EXPECT_EQ(
        to_json(launch_profile_choices({"dev", "review", "new"}).value()).dump(),
        R"({"installed":{"absent":false,"one":true,"two":true},"preselected":{"dev":null,"review":"two","new":null}})");
    // Asking for no roles gives an empty object and not null.
    EXPECT_EQ(to_json(launch_profile_choices({}).value())["preselected"].dump(), "{}");
}

TEST(ProfileChoices, TheLatestThreadOfARoleWinsTiesGoToTheLaterOne) {
    // Both are installed, so there is no single default that could hide the result of the tie.
    const std::vector<std::pair<std::string, bool>> installed{{"p", true}, {"q", true}};
    // Two dev threads share a time and the one further back in the list wins, so q is chosen. The
    // third is newer but has no role and takes no part.
    const std::vector<ThreadChoiceFacts> threads{
        {"p", "dev", "2024-01-01"}, {"q", "dev", "2024-01-01"}, {"p", std::nullopt, "2025-01-01"}};
    const auto chosen = profile_choices_by_role({"dev", "other"}, installed, threads);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].second, std::optional<std::string>("q"));
    // No thread has the role "other" and two profiles are installed, so there is nothing to
    // choose.
    EXPECT_EQ(chosen[1].second, std::nullopt);
}

TEST_F(ProfileStore, TheDefaultMcpViaComparesTheUsersProfileWithTheShippedOne) {
    // The user's copy of "both" declares a different `mcp`, so the answer shows which side each
    // half came from: `current` from the agents folder, `default` from the shipped one.
    write_file(shipped() / "both.json", profile_text("both", "B", R"(,"mcp":{"args":["--mcp"],"env":{}})"));
    write_file(shipped() / "shipped-only.json", profile_text("shipped-only", "S", R"(,"mcp":{"file":"f"})"));
    write_file(agents() / "both.json", profile_text("both", "B", R"(,"mcp":{"passesThread":true})"));
    // An empty `mcp` object is still a declaration: it comes back as `"current":{}`, while a side
    // without one is left out of the answer.
    write_file(agents() / "mine.json", profile_text("mine", "M", R"(,"mcp":{})"));
    // Sits beside the shipped folder, exactly where "../outside" would lead from it.
    write_file(root() / "outside.json", profile_text("outside", "O", R"(,"mcp":{"file":"secret"})"));
    struct Case {
        std::string id, answer;
    };
    const std::vector<Case> cases{
        {"both", R"({"current":{"passesThread":true},"default":{"args":["--mcp"],"env":{}}})"},
        {"shipped-only", R"({"default":{"file":"f"}})"},
        {"mine", R"({"current":{}})"},
        {"unknown", "{}"},
        // An id from the page never reaches a file outside the shipped folder.
        {"../outside", "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(mcp_default_via(c.id, shipped())).dump(), c.answer) << c.id;
}

}  // namespace
}  // namespace tarnwick::profiles

namespace tarnwick::profiles {
namespace {

// What ships must load, pass every save check, and be filed under its own id.
TEST(ShippedProfiles, EveryShippedProfileIsValidUnderItsOwnId) {
    const fs::path shipped = fs::path(TARNWICK_SOURCE_DIR) / "resources" / "agents";
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(shipped)) {
        // Passes over whatever is not named like a profile, the `_superseded` folder among it.
        if (!is_profile_file_name(entry.path().filename().string())) continue;
        const std::string id = entry.path().stem().string();
        auto profile = parse_agent_profile(id, read_file(entry.path()));
        ASSERT_TRUE(profile) << id << ": " << profile.error().message();
        EXPECT_EQ(profile->id, id);
        // Parsing alone does not cover these checks; they are run separately, as a save would need
        // them to pass.
        EXPECT_TRUE(run_save_checks(id, *profile)) << id;
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    // Naming the full set keeps the loop from passing on an empty folder. Adding or removing a
    // shipped profile means changing this list.
    EXPECT_EQ(ids, (std::vector<std::string>{"claude", "codex", "copilot", "gemini", "opencode"}));
}

// A user who never touched an earlier shipped version gets the current one at the next start.
TEST(ShippedProfiles, EachSupersededVersionIsReplacedByTheCurrentOne) {
    const fs::path shipped = fs::path(TARNWICK_SOURCE_DIR) / "resources" / "agents";
    tarnwick::testing::TempDir agents;
    std::vector<std::string> ids;
    for (const auto& folder : fs::directory_iterator(shipped / "_superseded")) {
        for (const auto& earlier : fs::directory_iterator(folder.path())) {
            const std::string id = folder.path().filename().string();
            // Puts the earlier version in place as if it were the installed copy, overwriting the
            // result of the previous round. The folder's name supplies the id.
            write_file(agents.path() / (id + ".json"), read_file(earlier.path()));
            ASSERT_TRUE(install_shipped_profiles_into(agents.path(), shipped));
            // Compared as bytes, so an updated copy has to be the shipped file itself and not a
            // rewritten form of it.
            EXPECT_EQ(read_file(agents.path() / (id + ".json")), read_file(shipped / (id + ".json")))
                << earlier.path();
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    // One entry per earlier file, so ids repeat: 4, 3, 2, 2 and 2 make 13. Filing another
    // superseded version means adding its id here.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"claude", "claude", "claude", "claude", "codex", "codex", "codex",
                                        "copilot", "copilot", "gemini", "gemini", "opencode", "opencode"}));
}

}  // namespace
}  // namespace tarnwick::profiles
