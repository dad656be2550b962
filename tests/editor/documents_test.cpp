// The doc_* commands through the dispatcher, on real files under a thread's root: round trips in
// each file's own encoding and line ending, refusals that lose nothing, the events, saving all and
// saving in parallel, and version control reading an open document's unsaved text.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "core/atomic_write.h"
#include "editor/documents/stores.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

namespace docs = editor::documents;

// Puts a zero byte after each character, which is right for ASCII only: "A" becomes 41 00. With
// bom set, the bytes FF FE come first.
std::string utf16le(std::string_view ascii, bool bom) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char c : ascii) out += c, out += '\0';
    return out;
}

// Gives each test a thread "t1" whose single root is the temporary folder itself, and records
// every document event as its name, a space and its JSON. The tests compare these strings whole,
// so the order of keys and of events counts.
class Documents : public AppFixture {
protected:
    Documents() {
        root_ = fs::canonical(dir_.path());
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "documents";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        state_.documents.set_event_sink([this](const docs::DocumentEvent& event) {
            std::lock_guard guard(events_lock_);
            events_.push_back(std::string(docs::event_name(event)) + " " + docs::event_payload(event).dump());
        });
    }

    nlohmann::json open(std::string_view path) {
        return answer_value(
            answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}}));
    }
    // base is the version the offsets were worked out against; the store takes the edit only if
    // the document is still at that version. The raw answer is returned so that a test can read a
    // refusal as well as the new version.
    KeptReply::Answer edit(std::uint32_t doc, std::uint32_t base, nlohmann::json changes) {
        return answer("doc_edit", "main",
                      {{"doc", doc}, {"baseVersion", base}, {"changes", std::move(changes)}});
    }
    // "explicit" overwrites a file in conflict, while "auto" is refused there.
    KeptReply::Answer save(std::uint32_t doc, std::string_view reason = "explicit") {
        return answer("doc_save", "main", {{"doc", doc}, {"reason", reason}});
    }
    std::vector<std::string> take_events() {
        std::lock_guard guard(events_lock_);
        return std::exchange(events_, {});
    }

    TempDir dir_;
    fs::path root_;
    std::mutex events_lock_;
    std::vector<std::string> events_;
};

TEST_F(Documents, RoundTripsKeepEachFilesEncodingEndingLinkAndMode) {
    // bytes go to disk, text is what the view must show for them, change is applied to that text,
    // and saved is what the file must then hold, byte for byte.
    struct Case {
        std::string name;
        std::string bytes;
        std::string encoding, line_ending, text;
        nlohmann::json change;  // against version 0
        std::string saved;
    };
    // Each accented byte stands alone, which is not valid UTF-8, so the file has to be recognised
    // as another encoding.
    const std::string latin1 = "Le caf\xE9 est tr\xE8s bon, d\xE9j\xE0 vu \xE0 la fen\xEAtre.\n";
    // A byte order mark is written back only where the file had one. unmarked.txt gives its length
    // of 4 because the literal would otherwise end at its first zero byte. latin1.txt passes its
    // change as an array of from, to and insert instead of an object: "Le" becomes one accented
    // letter, saved as the single byte C9. mixed.txt has two CRLF against one LF, so it counts as
    // crlf and the save writes all three that way. In script.sh the first line takes 10 characters
    // and "echo " 5, so "hi" is at 15 to 17.
    const std::vector<Case> cases = {
        {"marked.txt",
         utf16le("a\r\nb\r\n", true),
         "utf-16le",
         "crlf",
         "a\nb\n",
         {{"from", 0}, {"to", 0}, {"insert", "X"}},
         utf16le("Xa\r\nb\r\n", true)},
        {"unmarked.txt",
         std::string("A\0B\0", 4),
         "utf-16le",
         "lf",
         "AB",
         {{"from", 2}, {"to", 2}, {"insert", "C"}},
         utf16le("ABC", false)},
        {"latin1.txt", latin1, "windows-1252", "lf",
         "Le caf\xC3\xA9 est tr\xC3\xA8s bon, d\xC3\xA9j\xC3\xA0 vu \xC3\xA0 la fen\xC3\xAAtre.\n",
         nlohmann::json::array({0, 2, "\xC3\x89"}), "\xC9" + latin1.substr(2)},
        {"mixed.txt",
         "a\r\nb\nc\r\n",
         "utf-8",
         "crlf",
         "a\nb\nc\n",
         {{"from", 0}, {"to", 0}, {"insert", "X"}},
         "Xa\r\nb\r\nc\r\n"},
        {"empty.txt", "", "utf-8", "lf", "", {{"from", 0}, {"to", 0}, {"insert", "hi\n"}}, "hi\n"},
        {"link.txt",
         "through a link\n",
         "utf-8",
         "lf",
         "through a link\n",
         {{"from", 0}, {"to", 7}, {"insert", "via"}},
         "via a link\n"},
        {"script.sh",
         "#!/bin/sh\necho hi\n",
         "utf-8",
         "lf",
         "#!/bin/sh\necho hi\n",
         {{"from", 15}, {"to", 17}, {"insert", "ho"}},
         "#!/bin/sh\necho ho\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = root_ / c.name;
        if (c.name == "link.txt") {
            // The bytes go to the target and the document is opened by the link's name, so the
            // save has to find its way through the link.
            write_file(root_ / "target.txt", c.bytes);
            fs::create_symlink("target.txt", file);
        } else {
            write_file(file, c.bytes);
        }
        // Set before the open, to see below that the save does not fall back to a default mode.
        if (c.name == "script.sh") fs::permissions(file, fs::perms(0755));
        auto view = open(c.name);
        EXPECT_EQ(view["encoding"], c.encoding);
        EXPECT_EQ(view["lineEnding"], c.line_ending);
        EXPECT_EQ(view["text"], c.text);
        EXPECT_EQ(view["version"], 0);
        const std::uint32_t doc = view["id"];
        // The answer to an edit is the new version, here 0 plus one. The changes are always sent
        // as a list, even for a single one.
        EXPECT_EQ(answer_value(edit(doc, 0, nlohmann::json::array({c.change}))), 1);
        EXPECT_TRUE(save(doc).ok);
        EXPECT_EQ(read_file(file), c.saved);
        EXPECT_FALSE(answer_value(answer("doc_snapshot", "main", {{"doc", doc}}))["dirty"]);
    }
    // Replacing the file at the link's own path would turn the link into a plain file and leave
    // target.txt with its old text.
    EXPECT_TRUE(fs::is_symlink(root_ / "link.txt"));
    EXPECT_EQ(read_file(root_ / "target.txt"), "via a link\n");
    EXPECT_EQ(fs::status(root_ / "script.sh").permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(Documents, ViewTextSurvivesEveryEscape) {
    // Holds quotes, backslashes, a tab, control characters, DEL and characters of two and four
    // bytes, so a slip in writing any of them as JSON shows up as a different text.
    std::string text =
        "say \"hi\" to C:\\dir\ttab\x01\x1f\x7f caf\xC3\xA9 \xF0\x9F\x98\x80 long enough to pass words\n";
    write_file(root_ / "escapes.txt", text);
    auto view = open("escapes.txt");
    EXPECT_EQ(view["text"], text);
    // The path comes back absolute although it was asked for relative to the root.
    EXPECT_EQ(view["path"], (root_ / "escapes.txt").string());
    // Keys with nothing to tell are left out of the view, not written as false or null.
    EXPECT_FALSE(view.contains("deleted"));
    EXPECT_FALSE(view.contains("uiMode"));
    EXPECT_EQ(view["language"], "plaintext");
    // A file that does not exist is no error here: it simply has no mode.
    EXPECT_EQ(
        answer("doc_ui_mode", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", "missing.txt"}})
            .json_text,
        "null");
    // Arguments that cannot be read are answered with a plain string, not with an object that has
    // a kind.
    auto reason = answer("doc_save", "main", {{"doc", view["id"]}, {"reason", "later"}});
    EXPECT_EQ(reason.json_text,
              nlohmann::json("invalid args `reason` for command `doc_save`: unknown variant `later`, "
                             "expected `explicit` or `auto`")
                  .dump());
    // The reason may also be written as an object with the variant as its only key and null as its
    // value.
    EXPECT_TRUE(answer("doc_save", "main", {{"doc", view["id"]}, {"reason", {{"auto", nullptr}}}}).ok);
}

TEST_F(Documents, BadInputLosesNothing) {
    write_file(root_ / "a.txt", "one\n");
    const std::uint32_t doc = open("a.txt")["id"];
    ASSERT_EQ(answer_value(edit(doc, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "x"}}}))),
              1);
    auto stale =
        answer_error(edit(doc, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "y"}}})));
    // The refusal brings the document's id and current version, which tells the page what it has
    // to catch up with.
    EXPECT_EQ(stale["kind"], "editorOutOfSync");
    EXPECT_EQ(stale["message"], "change made against version 0, document is at 1");
    EXPECT_EQ(stale["data"]["doc"], doc);
    EXPECT_EQ(stale["data"]["version"], 1);
    // Only the first edit is in the text; the stale one left no "y".
    EXPECT_EQ(answer_value(answer("doc_snapshot", "main", {{"doc", doc}}))["text"], "xone\n");

    // A character windows-1252 cannot hold: the save refuses, the file and the unsaved text stay.
    write_file(root_ / "latin.txt", "Le caf\xE9 est tr\xE8s bon, d\xE9j\xE0 vu.\n");
    const std::uint32_t latin = open("latin.txt")["id"];
    // The edit is accepted, since the text in memory can hold any character; the limit shows only
    // when the save encodes it.
    ASSERT_TRUE(
        edit(latin, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "\xE4\xB8\xAD"}}})).ok);
    auto refused = answer_error(save(latin));
    EXPECT_EQ(refused["kind"], "editorIo");
    EXPECT_EQ(refused["message"],
              "text contains characters not representable in windows-1252 (e.g. '\xE4\xB8\xAD')");
    // The file still has all its old bytes, so the refusal came before anything was written over
    // it.
    EXPECT_EQ(read_file(root_ / "latin.txt"), "Le caf\xE9 est tr\xE8s bon, d\xE9j\xE0 vu.\n");
    EXPECT_TRUE(answer_value(answer("doc_snapshot", "main", {{"doc", latin}}))["dirty"]);

    // Links that lead out of the root: refused at the open, and at the save when the file became one.
    TempDir outside;
    write_file(outside.path() / "secret.txt", "keep\n");
    fs::create_symlink(outside.path() / "secret.txt", root_ / "out.txt");
    auto leaving = answer_error(
        answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", "out.txt"}}));
    EXPECT_EQ(leaving["kind"], "editorOutsideRoots");
    // The document opened from a.txt still holds the unsaved "xone" when a link out of the root
    // takes the file's place. A path checked only at the open would let this save write into
    // secret.txt.
    fs::remove(root_ / "a.txt");
    fs::create_symlink(outside.path() / "secret.txt", root_ / "a.txt");
    auto moved_out = answer_error(save(doc));
    EXPECT_EQ(moved_out["kind"], "editorOutsideRoots");
    EXPECT_EQ(read_file(outside.path() / "secret.txt"), "keep\n");
    // The root is checked against the thread's roots first: "../x" would climb out as well, but
    // the answer is about the foreign root. The next request sends the same path with a proper
    // root and gets the other kind.
    auto foreign = answer_error(answer(
        "doc_open", "main", {{"threadId", "t1"}, {"root", outside.path().string()}, {"path", "../x"}}));
    EXPECT_EQ(foreign["kind"], "editorRootForeign");
    auto climbing = answer_error(
        answer("doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", "../x"}}));
    EXPECT_EQ(climbing["kind"], "editorOutsideRoots");
    auto missing = answer_error(answer(
        "doc_edit", "main", {{"doc", 999999}, {"baseVersion", 0}, {"changes", nlohmann::json::array()}}));
    EXPECT_EQ(missing["kind"], "editorNotFound");
    // With no document there is no path to name, so the id stands in its place.
    EXPECT_EQ(missing["data"]["path"], "DocId#999999");
    // Closing an unknown id is not an error, so a close sent twice does no harm.
    EXPECT_EQ(answer("doc_close", "main", {{"doc", 999999}}).json_text, "null");
}

TEST_F(Documents, ALargeFileOfOneLineAnswersItsWholeTextEveryEscapeKeptAndAgainWhenReopened) {
    // Past the large size, in one line; escapes and characters of several bytes fall on every
    // offset, chunk edges included.
    const std::string piece = "say \"hi\" to C:\\dir\ttab\x01 caf\xC3\xA9 \xF0\x9F\x98\x80";
    // The piece is 34 bytes long and the cut grows with the text's length, so the pieces differ:
    // an empty text takes 1 byte and gives "s-", the 2 bytes now there take 3 and give "say-", and
    // those 6 take 7.
    std::string text;
    while (text.size() <= 5'242'880) {
        // Whole characters only: the cut backs off a character's continuation bytes.
        std::size_t cut = 1 + text.size() % piece.size();
        while (cut < piece.size() && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) ++cut;
        // A cut of 28 would fall between the two bytes of the accented letter, so the loop above
        // moves it on to 29 and the letter is taken whole. The dash parts one piece from the next.
        text += piece.substr(0, cut) + "-";
    }
    write_file(root_ / "one-line.txt", text);
    // Nothing closes the document between the rounds, so the second one answers for a document
    // that is already open.
    for (const auto& round : {"opened", "reopened"}) {
        SCOPED_TRACE(round);
        auto view = open("one-line.txt");
        EXPECT_TRUE(view["large"]);
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of five
        // megabytes.
        EXPECT_TRUE(view["text"] == text);
        EXPECT_EQ(view["path"], (root_ / "one-line.txt").string());
    }
}

TEST_F(Documents, TheTextComesBeforeTheAnswersJsonWhereAsked) {
    // A small file and a large one of many lines, its text past the large size; both opened and
    // reopened. The text before the JSON is the document's as it stands, escapes and all.
    std::string large;
    // The loop stops at the first size above 5,242,880 bytes, so the file is just past the large
    // limit, with many short lines this time.
    for (int n = 0; large.size() <= 5'242'880; ++n)
        large += "line " + std::to_string(n) + " \"quoted\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80\n";
    // small.txt has a line that looks like the JSON of an answer and ends in a newline of its own,
    // so a reader that splits at the first newline or at a brace gets it wrong.
    const std::pair<std::string, std::string> files[] = {
        {"small.txt", "first \"line\"\n{\"id\":2}\n\ttab\n"}, {"large.txt", large}, {"empty.txt", ""}};
    for (const auto& [name, text] : files) {
        write_file(root_ / name, text);
        for (const auto& round : {"opened", "reopened"}) {
            SCOPED_TRACE(name + " " + round);
            auto after =
                answer("doc_open", "main",
                       {{"threadId", "t1"}, {"root", root_.string()}, {"path", name}, {"textFirst", true}});
            ASSERT_TRUE(after.ok) << after.json_text;
            // The JSON is a single line, since a newline inside a JSON string is written as an
            // escape. The last newline is therefore the separator, however many the text has. For
            // empty.txt it is at offset 0.
            const auto end = after.json_text.rfind('\n');
            ASSERT_NE(end, std::string::npos);
            EXPECT_TRUE(after.json_text.compare(0, end, text) == 0 && end == text.size());
            auto head = nlohmann::json::parse(after.json_text.substr(end + 1));
            // The usual form of the same answer: once its text is taken out, both must have the
            // same keys and values.
            auto whole = open(name);
            EXPECT_TRUE(whole["text"] == text);
            whole.erase("text");
            EXPECT_EQ(head, whole);
        }
    }
}

TEST_F(Documents, ALargeFileAnsweredBeforeItsTextIsKeptTakesEditsSavesAndTheDiskAfterIt) {
    // Past the large size, with CRLF endings: the answer goes out before the store's own text is
    // built from the string read, and everything after it finds that text whole.
    std::string crlf, lf;
    // Builds the file's bytes and the text expected from them side by side, differing only in the
    // line endings.
    for (int n = 0; crlf.size() <= 5'242'880; ++n) {
        const std::string line = "line " + std::to_string(n) + " caf\xC3\xA9";
        crlf += line + "\r\n";
        lf += line + "\n";
    }
    write_file(root_ / "large.txt", crlf);
    std::uint64_t units = 0;
    // Counts the bytes that do not continue a character, so the four letters of the accented word
    // count 4 and not 5. Offsets in an edit go by these units; a byte count would point past the
    // end of the text.
    for (const char c : lf) units += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The store is called directly, because the callback that hands out the early answer is a
    // parameter of open_document.
    auto store = state_.documents.store_for_thread("t1");
    std::optional<docs::DocumentView> answered;
    std::thread editing;
    std::optional<docs::IoResult<std::uint32_t>> edited;
    // The callback gets the view before open_document returns, which is the moment this test is
    // about.
    auto opened = store->open_document(
        root_ / "large.txt", root_, docs::TextForm::text_first, [&](docs::DocumentView view) {
            // An edit at the text's end, asked as soon as the answer is out, waits for its text.
            editing = std::thread([&, id = view.id] {
                edited = store->edit_document(
                    id, 0, {{static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(units), "end\n"}});
            });
            answered = std::move(view);
        });
    // Joined before the first assert: a failing assert leaves the test, and destroying a thread
    // that is still joinable ends the whole program. If the callback was not called there is no
    // thread to join.
    if (editing.joinable()) editing.join();
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->large);
    EXPECT_EQ(answered->line_ending, editor::text::LineEnding::crlf);
    // The answer is the string read with its JSON after it, the same bytes the text was built from.
    ASSERT_TRUE(answered->wire);
    // The text is not held twice in the view: it is at the front of wire, and the text field stays
    // empty.
    EXPECT_TRUE(answered->text.empty());
    EXPECT_TRUE(std::string_view(*answered->wire).substr(0, lf.size()) == lf);
    // Seven characters right after the text: the newline, then the start of the JSON up to the
    // colon behind "id".
    EXPECT_EQ(answered->wire->substr(lf.size(), 7), "\n{\"id\":");
    // Two layers to check: the optional is empty if the edit never ran, and the result inside it
    // may hold an error.
    ASSERT_TRUE(edited && *edited) << (edited ? edited->error().message : "no edit");
    EXPECT_EQ(**edited, 1u);
    auto snapshot = store->document_snapshot(answered->id);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->text == lf + "end\n");
    ASSERT_TRUE(save(answered->id).ok);
    // The line added with LF is written with CRLF like the rest of the file.
    EXPECT_TRUE(read_file(root_ / "large.txt") == crlf + "end\r\n");

    // The disk's fingerprint was taken with the text: a clean document follows the file's change.
    write_file(root_ / "large.txt", "first\r\n" + crlf + "end\r\n");
    // Drops the events of the edit and the save, so the count below is that of the sync alone.
    take_events();
    EXPECT_EQ(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).json_text, "null");
    auto events = take_events();
    // A single patch: the document was clean and stays clean, so no dirty mark goes with it.
    ASSERT_EQ(events.size(), 1u);
    // The event may be very long, so only its first 200 characters are printed on a failure.
    EXPECT_NE(events[0].find("\"fromDisk\":true"), std::string::npos) << events[0].substr(0, 200);
    snapshot = store->document_snapshot(answered->id);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->text == "first\n" + lf + "end\n");
    store->close_document(answered->id);
}

TEST_F(Documents, SparseFilesAreLargeReadOnlyOrRefused) {
    // A text head, then a hole: not binary, so only the size decides.
    auto sparse = [&](std::string name, std::uint64_t size) {
        // truncate makes the file longer than what was written; the added part reads as zero bytes
        // without being stored, so even the 512 MiB file costs little disk space.
        fs::path file = root_ / name;
        write_file(file, std::string(8192, 'a'));
        EXPECT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
        return file;
    };
    auto store = state_.documents.store_for_thread("t1");
    // One byte above 5 MiB (5,242,880) makes the file large, which still leaves it open to edits.
    auto large = store->open_document(sparse("large.txt", 5'242'881));
    ASSERT_TRUE(large) << large.error().message;
    EXPECT_TRUE(large->large);
    EXPECT_FALSE(large->read_only);
    // One byte above 50 MiB (52,428,800) makes it read-only as well.
    auto huge = store->open_document(sparse("huge.txt", 52'428'801));
    ASSERT_TRUE(huge) << huge.error().message;
    EXPECT_TRUE(huge->read_only);
    // The list of changes is empty, so the refusal can only come from the document being
    // read-only.
    auto refused_edit = answer_error(edit(huge->id, 0, nlohmann::json::array()));
    EXPECT_EQ(refused_edit["kind"], "editorReadOnly");
    store->close_document(large->id);
    store->close_document(huge->id);

    // One byte above 512 MiB: now the open itself is refused, and the error brings both the file's
    // size and the limit.
    sparse("too_large.txt", 536'870'913);
    auto too_large = answer_error(answer(
        "doc_open", "main", {{"threadId", "t1"}, {"root", root_.string()}, {"path", "too_large.txt"}}));
    EXPECT_EQ(too_large["kind"], "editorTooLarge");
    EXPECT_EQ(too_large["message"], (root_ / "too_large.txt").string() + " is too large to open (512 MiB)");
    EXPECT_EQ(too_large["data"]["size"], 536'870'913);
    EXPECT_EQ(too_large["data"]["limit"], 536'870'912);
}

TEST_F(Documents, EventsOfEditsReloadsAndSaves) {
    write_file(root_ / "e.txt", "alpha\nbeta\n");
    const std::uint32_t doc = open("e.txt")["id"];
    const auto id = std::to_string(doc);
    ASSERT_TRUE(edit(doc, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "1"}}})).ok);
    // The document is dirty already, so this second edit tells nothing and the one event keeps
    // version 1.
    ASSERT_TRUE(edit(doc, 1, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "2"}}})).ok);
    // The page made those changes itself: no patch, one dirty mark.
    EXPECT_EQ(take_events(), std::vector<std::string>{"doc_dirty {\"doc\":" + id +
                                                      ",\"dirty\":true,\"conflict\":false,\"version\":1}"});
    ASSERT_TRUE(save(doc).ok);
    // The save reports version 2, the version of the last edit: writing the file does not raise
    // it.
    EXPECT_EQ(take_events(), std::vector<std::string>{"doc_dirty {\"doc\":" + id +
                                                      ",\"dirty\":false,\"conflict\":false,\"version\":2}"});

    // A server's edit: one patch, then the dirty mark.
    auto store = state_.documents.find_store_for_document(doc);
    ASSERT_TRUE(store->apply_line_edits(doc, {{"B", 1, 0, 1, 1}}));
    EXPECT_EQ(
        take_events(),
        (std::vector<std::string>{
            "doc_patched {\"doc\":" + id +
                ",\"baseVersion\":2,\"version\":3,\"changes\":[{\"from\":8,\"to\":9,\"insert\":\"B\"}]}",
            "doc_dirty {\"doc\":" + id + ",\"dirty\":true,\"conflict\":false,\"version\":3}"}));
    ASSERT_TRUE(save(doc).ok);
    take_events();

    // The file changes on disk under a clean document: the text follows with one patch, which says
    // it is the file's.
    write_file(root_ / "e.txt", "21alpha\nBeta\ngamma\n");
    EXPECT_EQ(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).json_text, "null");
    EXPECT_EQ(take_events(), std::vector<std::string>{"doc_patched {\"doc\":" + id +
                                                      ",\"baseVersion\":3,\"version\":4,\"changes\":[{"
                                                      "\"from\":13,\"to\":13,\"insert\":\"gamma\\n\"}],"
                                                      "\"fromDisk\":true}"});
    // Syncing again without a change on disk tells nothing.
    EXPECT_EQ(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).json_text, "null");
    EXPECT_TRUE(take_events().empty());
}

TEST_F(Documents, ASaveSweepsItsFolderOfWhatKilledSavesLeft) {
    write_file(root_ / "sub" / "e.txt", "alpha\n");
    // The child ends at once, which yields the id of a process that no longer runs. It leaves
    // through _exit so that none of the test program's own exit work runs in it.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // The wait matters: until it is collected, an ended child keeps its entry in the process
    // table, and a check for a living process would still find it.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const auto dead = static_cast<std::uint32_t>(child);
    const auto mine = static_cast<std::uint32_t>(::getpid());
    // Killed saves of this file and of its neighbour go; a save under way, a name of the stores'
    // form and a folder beside it stay.
    const fs::path gone[] = {app::atomic_temp_path(root_ / "sub" / "e.txt", dead, 4),
                             app::atomic_temp_path(root_ / "sub" / "f.txt", dead, 0)};
    // Each is spared for another reason: the first carries the id of this running process, the
    // second has a different name form although its process is dead, and the third lies in a
    // folder that is not saved into.
    const fs::path kept[] = {app::atomic_temp_path(root_ / "sub" / "e.txt", mine, 7),
                             root_ / "sub" / (".g.txt.tmp-" + std::to_string(dead) + "-1"),
                             app::atomic_temp_path(root_ / "other" / "e.txt", dead, 2)};
    for (const auto& file : gone) write_file(file, "part");
    for (const auto& file : kept) write_file(file, "part");
    const std::uint32_t doc = open("sub/e.txt")["id"];
    // Makes the document dirty, so the save has something to write.
    ASSERT_TRUE(edit(doc, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "1"}}})).ok);
    ASSERT_TRUE(save(doc).ok);
    EXPECT_EQ(read_file(root_ / "sub" / "e.txt"), "1alpha\n");
    for (const auto& file : gone) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(Documents, SaveAllAutoSkipsAConflictedDocument) {
    std::vector<std::uint32_t> ids;
    for (auto name : {"dirty.txt", "clean.txt", "conflicted.txt"}) {
        write_file(root_ / name, "base\n");
        ids.push_back(open(name)["id"]);
    }
    // The first and the third get unsaved text; the second stays clean.
    for (auto id : {ids[0], ids[2]})
        ASSERT_TRUE(edit(id, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "mine "}}})).ok);
    // The file changes under unsaved text, so the sync marks a conflict instead of taking the
    // file's text over.
    write_file(root_ / "conflicted.txt", "theirs\n");
    ASSERT_TRUE(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).ok);
    EXPECT_TRUE(answer_value(answer("doc_snapshot", "main", {{"doc", ids[2]}}))["conflict"]);

    auto all = answer("doc_save_all", "main", {{"threadId", "t1"}, {"reason", "auto"}});
    // The clean document is in neither list: it was not written, and it was not passed over for a
    // reason.
    EXPECT_EQ(all.json_text, R"({"saved":[)" + std::to_string(ids[0]) + R"(],"skipped":[{"doc":)" +
                                 std::to_string(ids[2]) + R"(,"kind":"conflict"}]})");
    EXPECT_EQ(read_file(root_ / "dirty.txt"), "mine base\n");
    EXPECT_EQ(read_file(root_ / "conflicted.txt"), "theirs\n");
    // Saving this document by itself with "auto" is refused for the same conflict that made the
    // save of all skip it.
    EXPECT_EQ(answer_error(save(ids[2], "auto"))["kind"], "editorConflict");
    // An explicit save overwrites and settles the conflict.
    EXPECT_TRUE(save(ids[2]).ok);
    EXPECT_EQ(read_file(root_ / "conflicted.txt"), "mine base\n");
}

// Eight files in one folder are saved at once, five times over, so temporary files that shared a
// name would mix their bytes.
TEST_F(Documents, ParallelSavesOfSiblingsWriteTheirOwnBytes) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 8; ++i) {
        auto name = "sibling" + std::to_string(i) + ".txt";
        write_file(root_ / name, "");
        ids.push_back(open(name)["id"]);
    }
    for (int round = 0; round < 5; ++round) {
        std::vector<std::shared_ptr<KeptReply>> replies;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Each text has its own letter and length and ends in the round's number: file 2 in
            // round 3 holds 1002 times "c", then "3". Bytes from a sibling or from an earlier
            // round are therefore noticed.
            auto text = std::string(1000 + i, static_cast<char>('a' + i)) + std::to_string(round) + "\n";
            auto snapshot = answer_value(answer("doc_snapshot", "main", {{"doc", ids[i]}}));
            // The size in bytes serves as the end offset because the text is all ASCII. It is 0 in
            // the first round, when the file is still empty.
            std::uint32_t length = snapshot["text"].get<std::string>().size();
            ASSERT_TRUE(edit(ids[i], snapshot["version"],
                             nlohmann::json::array({{{"from", 0}, {"to", length}, {"insert", text}}}))
                            .ok);
        }
        // Every save is sent before the first reply is waited for; waiting inside this loop would
        // run them one after another.
        for (auto id : ids)
            replies.push_back(call("doc_save", "main", {{"doc", id}, {"reason", "explicit"}}).second);
        for (auto& reply : replies) EXPECT_TRUE(reply->wait().ok);
        // Checked after all the replies are in, when no save of this round is still writing.
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(read_file(root_ / ("sibling" + std::to_string(i) + ".txt")),
                      std::string(1000 + i, static_cast<char>('a' + i)) + std::to_string(round) + "\n");
    }
    // No temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(Documents, AnEditBackToTheSavedTextLeavesNothingUnsaved) {
    write_file(root_ / "u.txt", "alpha\n");
    const std::uint32_t doc = open("u.txt")["id"];
    const auto id = std::to_string(doc);
    // Builds the expected event, so that the checks below show only the state and the version.
    const auto dirty = [&](bool is, int version) {
        return "doc_dirty {\"doc\":" + id + ",\"dirty\":" + (is ? "true" : "false") +
               ",\"conflict\":false,\"version\":" + std::to_string(version) + "}";
    };
    auto snapshot = [&] { return answer_value(answer("doc_snapshot", "main", {{"doc", doc}})); };
    // Typed, then taken back: clean again, and a save has nothing to write.
    ASSERT_TRUE(edit(doc, 0, nlohmann::json::array({{{"from", 5}, {"to", 5}, {"insert", "!"}}})).ok);
    // Removes the "!" again. The version goes on to 2 although the text is back where it was, so
    // being dirty is not judged by the version.
    ASSERT_TRUE(edit(doc, 1, nlohmann::json::array({{{"from", 5}, {"to", 6}, {"insert", ""}}})).ok);
    EXPECT_EQ(take_events(), (std::vector<std::string>{dirty(true, 1), dirty(false, 2)}));
    EXPECT_FALSE(snapshot()["dirty"]);
    // The same size but another text stays unsaved; so does the saved text in another line ending.
    ASSERT_TRUE(edit(doc, 2, nlohmann::json::array({{{"from", 0}, {"to", 1}, {"insert", "A"}}})).ok);
    EXPECT_TRUE(snapshot()["dirty"]);
    EXPECT_EQ(answer("doc_set_line_ending", "main", {{"doc", doc}, {"lineEnding", "crlf"}}).json_text,
              "null");
    // The text is "alpha" again, but a save would now write CRLF, so it still differs from the
    // file. The base is 3: changing the line ending did not raise the version.
    ASSERT_TRUE(edit(doc, 3, nlohmann::json::array({{{"from", 0}, {"to", 1}, {"insert", "a"}}})).ok);
    EXPECT_TRUE(snapshot()["dirty"]);
    // Setting LF again is enough to make the document clean, without an edit or a save.
    EXPECT_EQ(answer("doc_set_line_ending", "main", {{"doc", doc}, {"lineEnding", "lf"}}).json_text, "null");
    EXPECT_FALSE(snapshot()["dirty"]);
    take_events();
    // After a save, the saved text is the new one.
    ASSERT_TRUE(edit(doc, 4, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "1"}}})).ok);
    ASSERT_TRUE(save(doc).ok);
    // Back to "alpha", the text the file had at first. The last save wrote "1alpha", so this
    // counts as unsaved, and only the next edit makes the document clean again.
    ASSERT_TRUE(edit(doc, 5, nlohmann::json::array({{{"from", 0}, {"to", 1}, {"insert", ""}}})).ok);
    EXPECT_TRUE(snapshot()["dirty"]);
    ASSERT_TRUE(edit(doc, 6, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "1"}}})).ok);
    EXPECT_FALSE(snapshot()["dirty"]);
    // The file changed under unsaved text: the text it held before is no longer the saved one.
    ASSERT_TRUE(edit(doc, 7, nlohmann::json::array({{{"from", 0}, {"to", 1}, {"insert", "2"}}})).ok);
    write_file(root_ / "u.txt", "other\n");
    EXPECT_EQ(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).json_text, "null");
    EXPECT_TRUE(snapshot()["conflict"]);
    // Gives "1alpha", the text of the last save, but the file now holds "other", so the document
    // has to stay dirty.
    ASSERT_TRUE(edit(doc, 8, nlohmann::json::array({{{"from", 0}, {"to", 1}, {"insert", "1"}}})).ok);
    EXPECT_TRUE(snapshot()["dirty"]);
}

TEST_F(Documents, EncodingLineEndingAndConflictSettings) {
    write_file(root_ / "s.txt", "caf\xC3\xA9\n");
    const std::uint32_t doc = open("s.txt")["id"];
    // Without reload only the encoding of the next save changes; with it, the file's bytes are
    // read again in the given encoding.
    auto set_encoding = [&](std::string label, bool reload) {
        return answer("doc_set_encoding", "main", {{"doc", doc}, {"encoding", label}, {"reload", reload}});
    };
    auto snapshot = [&] { return answer_value(answer("doc_snapshot", "main", {{"doc", doc}})); };
    EXPECT_EQ(answer_value(set_encoding("utf-16le", false)), "utf-16le");
    // The text is the same, but the bytes a save would write are not, and that makes the document
    // dirty.
    EXPECT_TRUE(snapshot()["dirty"]);
    EXPECT_EQ(answer("doc_set_line_ending", "main", {{"doc", doc}, {"lineEnding", "crlf"}}).json_text,
              "null");
    ASSERT_TRUE(save(doc).ok);
    // UTF-16 chosen by the user is written with a byte order mark, though the file had none
    // before. The last three characters are spelled out with a length of 6, because zero bytes are
    // among them.
    EXPECT_EQ(read_file(root_ / "s.txt"), utf16le("caf", true) + std::string("\xE9\0\r\0\n\0", 6));
    auto unknown = answer_error(set_encoding("klingon", false));
    EXPECT_EQ(unknown["message"], "unknown encoding klingon");
    EXPECT_EQ(answer_value(set_encoding("windows-1252", false)), "windows-1252");
    // The switch to windows-1252 has not been saved yet, so reading the file again would lose it,
    // and the request is refused.
    auto dirty_reload = answer_error(set_encoding("utf-8", true));
    EXPECT_EQ(dirty_reload["message"], "save or revert the unsaved changes before reloading");
    ASSERT_TRUE(save(doc).ok);
    EXPECT_EQ(read_file(root_ / "s.txt"), "caf\xE9\r\n");
    // Read again as UTF-8 the byte E9 is no character: the document takes what the decoder made.
    EXPECT_EQ(answer_value(set_encoding("utf-8", true)), "utf-8");
    // EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(snapshot()["text"], "caf\xEF\xBF\xBD\n");
    EXPECT_EQ(snapshot()["lineEnding"], "crlf");
    // Clean, although the text no longer matches the file's byte for byte: nothing was changed by
    // the user.
    EXPECT_FALSE(snapshot()["dirty"]);

    // A conflict kept stays dirty without the conflict; reloaded, the file's text wins.
    ASSERT_TRUE(edit(doc, snapshot()["version"],
                     nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "mine "}}}))
                    .ok);
    write_file(root_ / "s.txt", "theirs\n");
    ASSERT_TRUE(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).ok);
    auto kept = answer_value(answer("doc_resolve_conflict", "main", {{"doc", doc}, {"choice", "keep"}}));
    EXPECT_TRUE(kept["dirty"]);
    EXPECT_FALSE(kept["conflict"]);
    EXPECT_EQ(kept["text"], "mine caf\xEF\xBF\xBD\n");
    // The conflict is already settled at this point, and "reload" still works: it drops the kept
    // text and takes the file's, line ending included.
    auto reloaded =
        answer_value(answer("doc_resolve_conflict", "main", {{"doc", doc}, {"choice", "reload"}}));
    EXPECT_EQ(reloaded["text"], "theirs\n");
    EXPECT_EQ(reloaded["lineEnding"], "lf");
    EXPECT_FALSE(reloaded["dirty"]);

    // Gone from disk: dirty and deleted; back with the same text: clean again.
    fs::remove(root_ / "s.txt");
    ASSERT_TRUE(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).ok);
    EXPECT_TRUE(snapshot()["deleted"]);
    // The same text as before the removal, so there is nothing left to tell apart and the deleted
    // key goes away again.
    write_file(root_ / "s.txt", "theirs\n");
    ASSERT_TRUE(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).ok);
    EXPECT_FALSE(snapshot().contains("deleted"));
    EXPECT_FALSE(snapshot()["dirty"]);
}

// The page's typing was on its way when the file changed on disk: the store, which had no unsaved
// change, took the file's text. The page sends its text again over the file's, marked as such, and
// the document is in conflict; nothing else the store does says a patch is the file's.
TEST_F(Documents, EditsTypedBeforeTheFilesNewTextPutTheDocumentInConflict) {
    write_file(root_ / "c.txt", "one\ntwo\n");
    const std::uint32_t doc = open("c.txt")["id"];
    const auto id = std::to_string(doc);
    auto snapshot = [&] { return answer_value(answer("doc_snapshot", "main", {{"doc", doc}})); };
    // The key is missing until the store has taken a file's text for the first time.
    EXPECT_FALSE(snapshot().contains("diskVersion"));

    write_file(root_ / "c.txt", "theirs\n");
    ASSERT_TRUE(answer("doc_sync_from_disk", "main", {{"threadId", "t1"}}).ok);
    // Only 0 to 7 is replaced: the old text has 8 characters, and the newline at its end is also
    // the last one of the new text, so it stays.
    EXPECT_EQ(take_events(), std::vector<std::string>{"doc_patched {\"doc\":" + id +
                                                      ",\"baseVersion\":0,\"version\":1,\"changes\":[{"
                                                      "\"from\":0,\"to\":7,\"insert\":\"theirs\"}],"
                                                      "\"fromDisk\":true}"});
    // This is the version that the file's patch produced, so the page can tell which of its edits
    // were made before it.
    EXPECT_EQ(snapshot()["diskVersion"], 1);
    EXPECT_FALSE(snapshot()["dirty"]);

    // The edit made on the old text is refused and changes nothing.
    EXPECT_EQ(answer_error(
                  edit(doc, 0, nlohmann::json::array({{{"from", 8}, {"to", 8}, {"insert", "!"}}})))["kind"],
              "editorOutOfSync");
    EXPECT_EQ(snapshot()["text"], "theirs\n");

    // The page's text over the file's, marked as typed before the file changed.
    auto mine =
        answer("doc_edit", "main",
               {{"doc", doc},
                {"baseVersion", 1},
                {"changes", nlohmann::json::array({{{"from", 0}, {"to", 6}, {"insert", "one\ntwo\n!"}}})},
                {"conflict", true}});
    ASSERT_TRUE(mine.ok) << mine.json_text;
    // One mark with dirty and conflict both set, and no patch, since the page made the change
    // itself.
    EXPECT_EQ(take_events(), std::vector<std::string>{"doc_dirty {\"doc\":" + id +
                                                      ",\"dirty\":true,\"conflict\":true,\"version\":2}"});
    EXPECT_EQ(snapshot()["text"], "one\ntwo\n!\n");
    EXPECT_TRUE(snapshot()["conflict"]);
    // An automatic save leaves the file as the other writer left it.
    EXPECT_EQ(answer_error(save(doc, "auto"))["kind"], "editorConflict");
    EXPECT_EQ(read_file(root_ / "c.txt"), "theirs\n");

    // Reloaded at the user's word, the file's text comes back, and that patch is no take-over.
    ASSERT_TRUE(answer("doc_resolve_conflict", "main", {{"doc", doc}, {"choice", "reload"}}).ok);
    auto reloaded = take_events();
    // The patch with the file's text, which must not be marked fromDisk, and the mark that the
    // document is clean.
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0].find("fromDisk"), std::string::npos) << reloaded[0];
    EXPECT_EQ(snapshot()["text"], "theirs\n");
    // Still 1, although the reload raised the version to 3, the base of the next edit: a reload
    // the user asked for does not count as the file taking over.
    EXPECT_EQ(snapshot()["diskVersion"], 1);

    // Kept, the user's text stays dirty without the conflict and an explicit save writes it.
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"doc", doc},
                        {"baseVersion", 3},
                        {"changes", nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "mine "}}})},
                        {"conflict", true}})
                    .ok);
    auto kept = answer_value(answer("doc_resolve_conflict", "main", {{"doc", doc}, {"choice", "keep"}}));
    EXPECT_TRUE(kept["dirty"]);
    EXPECT_FALSE(kept["conflict"]);
    // Even an automatic save goes through, because "keep" removed the conflict that had it refused
    // before.
    ASSERT_TRUE(save(doc, "auto").ok);
    EXPECT_EQ(read_file(root_ / "c.txt"), "mine theirs\n");
}

TEST_F(Documents, OpeningTwiceSharesTheDocumentAndListenersHearEditableOnes) {
    // Adds one line to a single list for each call, so the comparison below checks the order
    // between the different callbacks as well as what they were given.
    struct Heard : docs::DocumentListener {
        std::vector<std::string> calls;
        void opened(const docs::DocumentView& view) override { calls.push_back("opened " + view.path); }
        void changed(docs::DocId, const fs::path&, std::uint32_t version,
                     const std::vector<editor::text::ContentChange>& changes,
                     const std::function<std::string()>& text) override {
            // The text comes as a function, so a listener that does not need it need not ask for
            // it.
            calls.push_back("changed " + std::to_string(version) + " " + std::to_string(changes.size()) +
                            " " + text());
        }
        // Told before the write, with the bytes it is about to write.
        void saving(docs::DocId, const fs::path& path, const std::string& bytes) override {
            // Reads the file during the call, which proves the old bytes are still there when the
            // listener is told.
            calls.push_back("saving " + bytes + " over " + read_file(path));
        }
        void saved(docs::DocId, const fs::path&, const std::string& text) override {
            calls.push_back("saved " + text);
        }
        void save_failed(docs::DocId, const fs::path&) override { calls.push_back("save failed"); }
        void closed(docs::DocId, const fs::path&) override { calls.push_back("closed"); }
    };
    auto heard = std::make_shared<Heard>();
    // Added before the file is opened, so that the first call is heard.
    state_.documents.add_listener(heard);
    write_file(root_ / "l.txt", "a\n");
    const std::uint32_t first = open("l.txt")["id"];
    // "./l.txt" leads to the same file, so it gives the same document and no second "opened".
    EXPECT_EQ(open("./l.txt")["id"], first);
    ASSERT_TRUE(edit(first, 0, nlohmann::json::array({{{"from", 1}, {"to", 1}, {"insert", "b"}}})).ok);
    ASSERT_TRUE(save(first).ok);
    // One close from the page ends it for both openers.
    EXPECT_EQ(answer("doc_close", "main", {{"doc", first}}).json_text, "null");
    // The document is gone after one close, although it was opened twice; the close that follows
    // changes nothing.
    EXPECT_EQ(answer_error(answer("doc_snapshot", "main", {{"doc", first}}))["kind"], "editorNotFound");
    EXPECT_EQ(answer("doc_close", "main", {{"doc", first}}).json_text, "null");
    // One "opened" and one "closed" for two opens and two closes, and the "saving" line still
    // shows the old "a".
    EXPECT_EQ(heard->calls,
              (std::vector<std::string>{"opened " + (root_ / "l.txt").string(), "changed 1 1 ab\n",
                                        "saving ab\n over a\n", "saved ab\n", "closed"}));
    // A reopened file is a new document from version 0.
    auto again = open("l.txt");
    EXPECT_NE(again["id"], first);
    EXPECT_EQ(again["version"], 0);
    // Inside the program each open is a hold, and each close gives one back.
    auto store = state_.documents.store_for_thread("t1");
    const docs::DocId id = again["id"];
    // A second hold beside the one taken by the page's open above. The first close_document gives
    // back one and the document stays; the second gives back the last and ends it. doc_close, by
    // contrast, ends it at once.
    ASSERT_TRUE(store->open_document(root_ / "l.txt"));
    store->close_document(id);
    EXPECT_TRUE(store->document_is_open(id));
    store->close_document(id);
    EXPECT_FALSE(store->document_is_open(id));
}

TEST_F(Documents, DocumentsFollowAMovedFolder) {
    write_file(root_ / "a" / "b" / "c.txt", "moved\n");
    write_file(root_ / "a" / "kept.txt", "stays\n");
    const std::uint32_t moved = open("a/b/c.txt")["id"];
    const std::uint32_t kept = open("a/kept.txt")["id"];
    // The folder is moved on disk first and the stores are told afterwards; they follow the pair
    // of paths they are given and do not move files.
    fs::rename(root_ / "a" / "b", root_ / "a" / "x");
    state_.documents.follow_renames_everywhere({{root_ / "a" / "b", root_ / "a" / "x"}});
    auto store = state_.documents.store_for_thread("t1");
    // Only the folder was named in the rename; the document follows because its path lies beneath
    // it.
    EXPECT_EQ(store->document_path(moved), root_ / "a" / "x" / "c.txt");
    EXPECT_EQ(store->document_text_for_path(root_ / "a" / "x" / "c.txt"), "moved\n");
    // The old path no longer finds the document, so a new file there would not be mistaken for it.
    EXPECT_EQ(store->document_text_for_path(root_ / "a" / "b" / "c.txt"), std::nullopt);
    EXPECT_EQ(store->document_path(kept), root_ / "a" / "kept.txt");
    // The answer lists the documents that moved, and this rename touches none of them.
    EXPECT_EQ(store->follow_renames({{root_ / "elsewhere", root_ / "other"}}), std::vector<docs::DocId>{});
    // The moved document saves to its new place.
    ASSERT_TRUE(edit(moved, 0, nlohmann::json::array({{{"from", 0}, {"to", 0}, {"insert", "still "}}})).ok);
    ASSERT_TRUE(save(moved).ok);
    EXPECT_EQ(read_file(root_ / "a" / "x" / "c.txt"), "still moved\n");
}

TEST_F(Documents, LineHunksCountAnOpenDocumentsUnsavedLines) {
    // The name and mail address are passed with each command, so a commit works without any git
    // settings of the user. The result is 0 when git succeeded; its output is thrown away.
    auto git = [&](const std::string& args) {
        return std::system(
            ("git -C '" + root_.string() + "' -c user.name=t -c user.email=t@t " + args + " >/dev/null 2>&1")
                .c_str());
    };
    ASSERT_EQ(git("init -q"), 0);
    write_file(root_ / "f.txt", "one\ntwo\nthree\n");
    ASSERT_EQ(git("add f.txt"), 0);
    ASSERT_EQ(git("commit -q -m base"), 0);
    // The request for the hunks names only a file, so the window has to be tied to the thread
    // first.
    ASSERT_TRUE(state_.vcs.set_window_scope("main", std::string("t1")));
    const auto file = (root_ / "f.txt").string();
    // The file is as committed and no document is open, so there is nothing to report yet.
    EXPECT_EQ(answer_value(answer("vcs_line_hunks", "main", {{"path", file}})), nlohmann::json::array());

    const std::uint32_t doc = open("f.txt")["id"];
    // "two" becomes "2", and two lines come after "three"; nothing is saved.
    ASSERT_TRUE(edit(doc, 0,
                     nlohmann::json::array({{{"from", 4}, {"to", 7}, {"insert", "2"}},
                                            {{"from", 14}, {"to", 14}, {"insert", "four\nfive\n"}}}))
                    .ok);
    auto hunks = answer_value(answer("vcs_line_hunks", "main", {{"path", file}}));
    // The count is asserted because the checks below index into the list.
    ASSERT_EQ(hunks.size(), 2u) << hunks.dump();
    EXPECT_EQ(hunks[0]["kind"], "modified");
    EXPECT_EQ(hunks[0]["lines"], 1);
    EXPECT_EQ(hunks[1]["kind"], "added");
    EXPECT_EQ(hunks[1]["lines"], 2);
    // The file on disk is unchanged, so the hunks can only have come from the open document.
    EXPECT_EQ(read_file(root_ / "f.txt"), "one\ntwo\nthree\n");
}

TEST(DocumentRecords, ASaveOfAllWritesItsSkippedDocumentsWithTheirReason) {
    // The reason is fixed by the writer: the caller passes only the document's id.
    EXPECT_EQ(docs::skipped_entry_json(7).dump(), R"({"doc":7,"kind":"conflict"})");
    EXPECT_EQ(docs::to_json(docs::SaveAllResult{.saved = {1, 2}, .skipped = {3}}).dump(),
              R"({"saved":[1,2],"skipped":[{"doc":3,"kind":"conflict"}]})");
    // Empty lists are written as [] and not left out, so a reader can go through both without
    // checking for them.
    EXPECT_EQ(docs::to_json(docs::SaveAllResult{.saved = {}, .skipped = {}}).dump(),
              R"({"saved":[],"skipped":[]})");
}

}  // namespace
}  // namespace tarnwick::testing
