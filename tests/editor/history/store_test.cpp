// The local history's store on real folders: records, blobs, listing, retention and reading back.
#include "editor/history/store.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "editor/history/blake3_hash.h"
#include "support/temp_home.h"

namespace tarnwick::editor::history {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// One day in milliseconds, 24 * 60 * 60 * 1000, the unit of the fixture's clock and of
// timestampMs.
constexpr std::uint64_t kDay = 86'400'000;

// Gets the digest from the b3sum program, so the hash is checked against something other than
// itself. The path goes to the shell in single quotes and must not contain one.
std::string b3sum_of(const fs::path& file) {
    const auto command = "b3sum --no-names '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe) return {};
    // Room for the 64 hex digits, the newline and the terminating NUL.
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // popen succeeds once the shell has started, so a missing b3sum shows up here, as a non-zero
    // exit status.
    EXPECT_EQ(::pclose(pipe), 0) << "b3sum must be installed";
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The index holds one JSON entry per line, so the size of the result is the number of entries. The
// newline that ends the file adds no empty line.
std::vector<std::string> index_lines(const fs::path& folder) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(folder / "index.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts whatever lies in the blobs folder, so a stray temporary file would raise the number. A
// folder that is missing or cannot be opened gives 0 instead of an exception.
std::size_t blob_count(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder / "blobs", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The mask drops the file type bits and leaves the nine permission bits, which compare directly
// with 0700 or 0600. If stat fails the test is marked failed and the result is 0.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Gives each test its own temporary folder, with the followed root and the store's data side by
// side in it. Declaration order matters: base() reads dir_, so dir_ has to come before history,
// and it is then also removed last.
class HistoryStoreTest : public ::testing::Test {
    TempDir dir_;

protected:
    fs::path root() const { return dir_.path() / "root"; }
    fs::path base() const { return dir_.path() / "data" / "history"; }
    // The clock is read through this, so a test moves time by changing clock_ and never has to
    // sleep. clock_ is declared after history and is not yet constructed here, so the callback may
    // run only once the fixture is complete.
    LocalHistory history{base(), [this] { return clock_.load(); }};
    std::atomic<std::uint64_t> clock_{100 * kDay};

    // Makes the root but not the store's folder. The store creates that itself, which lets the
    // tests check the permissions it chooses.
    void SetUp() override { fs::create_directories(root()); }
};

TEST(HistoryHash, MatchesB3sum) {
    TempDir dir;
    // BLAKE3 works in chunks of 1024 bytes. The first two inputs fit in one chunk, while the last
    // spans several and so also exercises the joining of chunk hashes.
    for (const std::string& bytes : {std::string(), std::string("abc"), std::string(5000, 'x') + "\n\0y"}) {
        write_file(dir.path() / "f", bytes);
        EXPECT_EQ(blake3_hex(bytes), b3sum_of(dir.path() / "f")) << bytes.size();
    }
}

// A record may be an object with named fields or an array of six values in fixed order. The reader
// takes both shapes, and the writer produces the object.
TEST(HistoryRecord, BothShapesAndEveryRefusal) {
    const HistoryEntry saved{"v1", "src/a.cpp", 1700000000000, std::nullopt, 12, HistoryKind::save};
    // All three texts must give the same entry: fields in the usual order, fields reordered with
    // an unknown "extra" to skip, and the array form, where null stands for no label.
    for (
        const std::string_view text :
        {R"({"id":"v1","path":"src/a.cpp","timestampMs":1700000000000,"size":12,"kind":"save"})",
         R"( {"kind":"save","size":12,"timestampMs":1700000000000,"path":"src/a.cpp","id":"v1","extra":[1,{"x":2}]} )",
         R"(["v1","src/a.cpp",1700000000000,null,12,"save"])"}) {
        auto got = read_version_record(text);
        ASSERT_TRUE(got) << text << ": " << got.error().message();
        EXPECT_EQ(*got, saved) << text;
    }
    // An entry without a label is written with no label field at all, not with null, and the line
    // carries its own newline so that it can be appended to the index as it is.
    EXPECT_EQ(encode_history_line(saved),
              R"({"id":"v1","path":"src/a.cpp","timestampMs":1700000000000,"size":12,"kind":"save"})"
              "\n");
    auto labelled = read_version_record(R"(["v2","b",0,"before refactor",0,"delete"])");
    ASSERT_TRUE(labelled);
    EXPECT_EQ(labelled->label, "before refactor");
    EXPECT_EQ(to_text(labelled->kind), "delete");
    EXPECT_EQ(encode_history_line(*labelled),
              R"({"id":"v2","path":"b","timestampMs":0,"label":"before refactor","size":0,"kind":"delete"})"
              "\n");

    struct Case {
        std::string_view text, error;
    };
    // The messages are compared word for word. The label is optional, so the object cases that
    // lack it are refused for another reason. An array that is too short is refused by its length,
    // but one with a seventh value is reported as trailing characters.
    for (const auto& c : std::initializer_list<Case>{
             {R"({"path":"b","timestampMs":0,"size":0,"kind":"edit"})", "missing field `id`"},
             {R"({"id":"a","path":"b","timestampMs":0,"size":0})", "missing field `kind`"},
             {R"({"id":"a","id":"b","path":"b","timestampMs":0,"size":0,"kind":"edit"})",
              "duplicate field `id`"},
             {R"({"id":"a","path":"b","timestampMs":0,"size":0,"kind":"Save"})",
              "unknown variant `Save`, expected one of `save`, `disk`, `delete`, `edit`, `label`, "
              "`operation`"},
             {R"(["a","b",0,null,0])", "invalid length 5, expected struct HistoryEntry with 6 elements"},
             {R"(["a","b",0,null,0,"edit",7])", "trailing characters"},
             {R"({"id":"a","path":"b","timestampMs":-1,"size":0,"kind":"edit"})",
              "invalid value: integer `-1`, expected u64"},
         }) {
        auto got = read_version_record(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().message(), c.error) << c.text;
    }
    // Brackets nested 200 deep must come back as an ordinary refusal. The wording is left open
    // here.
    EXPECT_FALSE(read_version_record(std::string(200, '[') + std::string(200, ']')));
}

// A key is the path relative to the root, after "." and ".." are resolved: "/r/x/../y" gives "y".
// A slash at the end of the root makes no difference.
TEST(HistoryKey, InsideOutsideAndNormalised) {
    EXPECT_EQ(history_path_key("/r", "/r/src/a.cpp").value(), "src/a.cpp");
    EXPECT_EQ(history_path_key("/r/", "/r/x/../y").value(), "y");
    // The root has no key of its own, and "/r/.." starts with the root's text but resolves to its
    // parent, so comparing prefixes before normalising would wrongly accept it.
    for (const auto& path : {"/r", "/other/a", "/r/.."}) {
        auto key = history_path_key("/r", path);
        ASSERT_FALSE(key) << path;
        EXPECT_EQ(key.error().kind, IoErrorClass::path_outside_root);
    }
    EXPECT_EQ(history_path_key("/r", "/s").error().message, "/s is not inside /r");
}

// Recording returns whether a version was added. The second "one" for a.txt matches its latest
// version and adds nothing; b.txt gets its own line but shares the blob, hence two lines and one
// blob.
TEST_F(HistoryStoreTest, SameBytesOneBlobOneLineAndPrivateModes) {
    EXPECT_TRUE(history.record_content(root(), root() / "a.txt", "one").value());
    EXPECT_FALSE(history.record_content(root(), root() / "a.txt", "one").value());
    EXPECT_TRUE(history.record_content(root(), root() / "b.txt", "one").value());
    const auto folder = history.store_folder(root());
    // The store folder is named by the first 32 hex digits of the hash of the root's path text, so
    // a root spelled differently would get another folder.
    EXPECT_EQ(folder.filename().string(), blake3_hex(root().string()).substr(0, 32));
    EXPECT_EQ(index_lines(folder).size(), 2u);
    EXPECT_EQ(blob_count(folder), 1u);
    const auto id = blake3_hex("one");
    EXPECT_EQ(read_file(folder / "blobs" / id), "one");
    EXPECT_EQ(mode_of(base()), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "blobs"), 0700u);
    EXPECT_EQ(mode_of(folder / "blobs" / id), 0600u);
    EXPECT_EQ(mode_of(folder / "index.jsonl"), 0600u);

    // A second process reads the same index back.
    LocalHistory again(base());
    const auto listed = again.list_versions(root(), KeyFilter{KeyFilter::Kind::file, "b.txt"});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);
    EXPECT_EQ(listed[0].size, 3u);
}

// The bytes e9, e0, ff and fe do not form valid UTF-8 here, so the index has to hold the name in
// some encoded form. Reading must undo that exactly, or the filter, which is given the raw bytes,
// would find nothing.
TEST_F(HistoryStoreTest, ANameThatIsNotUtf8IsReadBackByItsOwnBytes) {
    const std::string name = "d\xe9j\xe0/\xff\xfe.txt";
    EXPECT_TRUE(history.record_content(root(), root() / name, "one").value());
    // The index holds it as text and a second process reads it back as the same bytes.
    const auto lines = index_lines(history.store_folder(root()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(app::is_valid_utf8(lines[0])) << lines[0];
    LocalHistory again(base());
    const auto listed = again.list_versions(root(), KeyFilter{KeyFilter::Kind::file, name});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, name);
}

TEST_F(HistoryStoreTest, ReadingByIdInEitherCaseAndRefusals) {
    ASSERT_TRUE(history.record_content(root(), root() / "a.txt", "content"));
    const auto id = blake3_hex("content");
    std::string upper = id;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(history.read_version(root(), id).value(), "content");
    EXPECT_EQ(history.read_version(root(), upper).value(), "content");
    EXPECT_EQ(history.read_version_any_root(upper).value(), "content");
    // One digit short, one digit too many, and the right length with a character that is not hex:
    // each is refused as invalid, with the id repeated as it was given.
    for (const auto& bad : {id.substr(0, 63), id + "0", "g" + id.substr(1)}) {
        auto got = history.read_version(root(), bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), (EditorIoError{bad + " is not a version", IoErrorClass::invalid}));
    }
    // A well-formed id that names no blob is a different failure, not_found, so a caller can tell
    // a bad id from a version that is not there.
    const std::string missing(64, 'a');
    EXPECT_EQ(history.read_version(root(), missing).error(),
              (EditorIoError{"there is no version " + missing, IoErrorClass::not_found}));
}

TEST_F(HistoryStoreTest, RootLabelsShowOnFileAndFolderLists) {
    history.label_root(root(), "before anything").value();
    clock_ += 10;
    history.record_content(root(), root() / "src" / "a.txt", "v1").value();
    clock_ += 10;
    history.label_root(root(), "release").value();
    clock_ += 10;
    history.record_content(root(), root() / "src" / "ab.txt", "other").value();

    // A root label appears in a file's list under that file's path and points at the version
    // current when it was set: "release" carries the id of "v1". The first label predates the
    // file's versions, so its size is 0. src/ab.txt must not slip in by its similar name.
    const auto file = history.list_versions(root(), KeyFilter{KeyFilter::Kind::file, "src/a.txt"});
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].label, "release");
    EXPECT_EQ(file[0].path, "src/a.txt");
    EXPECT_EQ(file[0].id, blake3_hex("v1"));
    EXPECT_EQ(file[1].kind, HistoryKind::save);
    EXPECT_EQ(file[2].label, "before anything");
    EXPECT_EQ(file[2].id, "");
    EXPECT_EQ(file[2].size, 0u);

    // Slashes around the folder name are ignored. The newest entry comes first: ab.txt, "release",
    // a.txt, "before anything". Labels take the folder's own path here.
    const auto folder = history.list_folder_versions(root(), "/src/").value();
    ASSERT_EQ(folder.size(), 4u);
    EXPECT_EQ(folder[0].path, "src/ab.txt");
    EXPECT_EQ(folder[1].path, "src");
    EXPECT_EQ(folder[1].id, "");
    EXPECT_EQ(history.list_folder_versions(root(), "src/a.txt").value().size(), 2u);  // labels only
    EXPECT_EQ(history.list_folder_versions(root(), "src/../x").error(),
              (EditorIoError{"src/../x leaves the root", IoErrorClass::path_outside_root}));
    EXPECT_EQ(history.list_folder_versions(root(), "/").value().size(), 4u);
}

// Deletion is recorded while the files still exist, because the walk finds them on disk. It stops
// after 2000 files, so the walk order decides which ones are kept.
TEST_F(HistoryStoreTest, DeletionWalkStopsAt2000InPathOrder) {
    const auto folder = root() / "many";
    // Adding 10000 gives each number five digits, so text order equals numeric order. The names
    // run from f10000 to f12499, and the 2000th is f11999.
    for (int i = 0; i < 2500; ++i)
        write_file(folder / ("f" + std::to_string(10000 + i) + ".txt"), std::to_string(i));
    // ".git" sorts before "f10000.txt", so if the walk entered it, its file would be the first
    // line of the index and the check on lines.front() would fail.
    write_file(folder / ".git" / "config", "never");
    fs::create_symlink(root() / "outside", folder / "link");
    EXPECT_EQ(history.record_deletion(root(), {folder}), 2000u);
    const auto lines = index_lines(history.store_folder(root()));
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_NE(lines.front().find("many/f10000.txt"), std::string::npos);
    EXPECT_NE(lines.back().find("many/f11999.txt"), std::string::npos);
}

// A batch's blobs are written together and made durable before the index names them; small and
// large batches alike leave each named blob whole and private, and no temporary file behind.
TEST_F(HistoryStoreTest, ABatchLeavesOnlyWholePrivateBlobsItsLinesName) {
    // The contents are numbered from 3000 and from 40000, so the two rounds share no bytes and
    // each file made by the inner loop needs its own blob.
    for (const int files : {3, 40}) {
        std::vector<fs::path> changed;
        for (int i = 0; i < files; ++i) {
            changed.push_back(root() / std::to_string(files) / ("f" + std::to_string(i)));
            write_file(changed.back(), "content " + std::to_string(files * 1000 + i) + "\n");
        }
        // The same bytes under another name share the blob; the same file twice is one version.
        changed.push_back(root() / std::to_string(files) / "copy");
        write_file(changed.back(), read_file(changed.front()));
        changed.push_back(changed.front());
        // The extra one is "copy", which gets its own line. The repeated first file adds nothing,
        // so 3 files give 4 versions and 40 give 41.
        EXPECT_EQ(history.record_disk_changes(root(), changed), static_cast<std::uint64_t>(files) + 1)
            << files;
    }
    const auto folder = history.store_folder(root());
    // Ids go into a set, so the copy and its original count once.
    std::set<std::string> named;
    for (const auto& line : index_lines(folder)) {
        const auto entry = read_version_record(line).value();
        named.insert(entry.id);
        EXPECT_EQ(read_file(folder / "blobs" / entry.id), read_file(root() / entry.path)) << entry.path;
        EXPECT_EQ(mode_of(folder / "blobs" / entry.id), 0600u);
    }
    std::set<std::string> present;
    for (const auto& item : fs::directory_iterator(folder / "blobs"))
        present.insert(item.path().filename().string());
    // Equality works both ways: a line whose blob is missing and a leftover file that no line
    // names would each fail. The total is 3 + 40 = 43.
    EXPECT_EQ(present, named);
    EXPECT_EQ(named.size(), 43u);
}

TEST_F(HistoryStoreTest, DiskBatchExaminesFiveHundredAndRemovalsNameLastVersions) {
    std::vector<fs::path> changed;
    for (int i = 0; i < 600; ++i) {
        changed.push_back(root() / "d" / ("f" + std::to_string(i)));
        write_file(changed.back(), "text " + std::to_string(i));
    }
    // At most 500 paths of one batch are examined, and the other 100 get no version. The next call
    // is given the same list and returns 0, so it does not move on to the files left over.
    EXPECT_EQ(history.record_disk_changes(root(), changed), 500u);
    EXPECT_EQ(history.record_disk_changes(root(), changed), 0u);  // unchanged
    // The limit is inclusive: a file of exactly kSnapshotLimit bytes is recorded, and one byte
    // more leaves it out. Hence 1 for the pair.
    write_file(root() / "big", std::string(kSnapshotLimit + 1, 'x'));
    write_file(root() / "edge", std::string(kSnapshotLimit, 'x'));
    EXPECT_EQ(history.record_disk_changes(root(), {root() / "big", root() / "edge"}), 1u);

    const auto folder = history.store_folder(root());
    const auto blobs = blob_count(folder);
    fs::remove_all(root() / "d");
    // The files are already gone, so their bytes cannot be read. The removals come from the index:
    // the folder stands for the 500 known files below it, and each entry names a blob already
    // stored, which is why the blob count stays the same.
    EXPECT_EQ(history.record_removed(root(), {root() / "d"}), 500u);
    EXPECT_EQ(blob_count(folder), blobs);
    // These files already have a removal as their latest entry, so reporting the folder again adds
    // nothing.
    EXPECT_EQ(history.record_removed(root(), {root() / "d"}), 0u);
    const auto listing = history.list_folder_versions_and_deleted(root(), "d").value();
    EXPECT_EQ(listing.deleted.size(), 500u);
    EXPECT_TRUE(std::is_sorted(listing.deleted.begin(), listing.deleted.end()));
}

// A watch quicker than a save's own record leaves the save's bytes to it; other bytes written
// meanwhile, another root's file of the same name, and the bytes of a save given up are external
// changes.
TEST_F(HistoryStoreTest, AWatchQuickerThanASaveLeavesTheSavesBytesToIt) {
    const auto file = root() / "doc.txt";
    const auto other_root = root().parent_path() / "other";
    fs::create_directories(other_root);
    const auto kinds = [&](const fs::path& in) {
        std::vector<HistoryKind> found;
        for (const auto& entry : history.list_versions(in, KeyFilter{KeyFilter::Kind::file, "doc.txt"}))
            found.push_back(entry.kind);
        return found;
    };
    // A save is announced with its bytes before the file is written, recorded afterwards, and then
    // ended. In between, a watch that reads exactly these bytes from this file records nothing.
    history.expect_save(root(), file, "three\n");
    write_file(file, "three\n");
    write_file(other_root / "doc.txt", "three\n");
    EXPECT_EQ(history.record_disk_changes(root(), {file}), 0u);
    EXPECT_EQ(history.record_disk_changes(other_root, {other_root / "doc.txt"}), 1u);
    EXPECT_TRUE(history.record_content(root(), file, "three\n").value());
    history.end_save(root(), file);
    EXPECT_EQ(history.record_disk_changes(root(), {file}), 0u);  // unchanged since the save
    EXPECT_EQ(kinds(root()), std::vector{HistoryKind::save});

    // The announced bytes are "four" but the disk holds "other", so the watch has seen someone
    // else's write and records it.
    history.expect_save(root(), file, "four\n");
    write_file(file, "other\n");
    EXPECT_EQ(history.record_disk_changes(root(), {file}), 1u);
    history.end_save(root(), file);

    // Ending the save withdraws the announcement even though nothing was recorded, so the same
    // bytes arriving later count as a change from outside.
    history.expect_save(root(), file, "five\n");
    history.end_save(root(), file);
    write_file(file, "five\n");
    EXPECT_EQ(history.record_disk_changes(root(), {file}), 1u);
    // Newest first: "five", "other", then the save of "three". The clock stands still in this
    // test, so entries with equal times must be ordered by when they were written.
    EXPECT_EQ(kinds(root()), (std::vector{HistoryKind::disk, HistoryKind::disk, HistoryKind::save}));
    EXPECT_EQ(kinds(other_root), std::vector{HistoryKind::disk});
}

// An operation that left the bytes unchanged records nothing, and one that created the file has
// only an "After" version. The third call adds both, which makes three entries in total.
TEST_F(HistoryStoreTest, SnapshotsAroundOperations) {
    const auto file = root() / "a.txt";
    history.record_labelled_snapshot(root(), file, "Rollback", "same", "same").value();
    history.record_labelled_snapshot(root(), file, "Rollback", std::nullopt, "created").value();
    history.record_labelled_snapshot(root(), file, "Rollback", "old", "new").value();
    const auto listed = history.list_versions(root(), KeyFilter{KeyFilter::Kind::file, "a.txt"});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].label, "After Rollback");
    EXPECT_EQ(listed[1].label, "Before Rollback");
    EXPECT_EQ(listed[2].label, "After Rollback");
    EXPECT_EQ(listed[1].kind, HistoryKind::operation);
}

TEST_F(HistoryStoreTest, EditsOfOneChangeAreKeptTogetherOrNotListedAtAll) {
    const auto other = root().parent_path() / "other";
    fs::create_directories(other);
    // Two files with the same bytes share a blob; a file kept before keeps its blob.
    ASSERT_TRUE(history.record_content(root(), root() / "kept.txt", "shared"));
    // One call may span several roots, each with its own store. The first two files reuse the blob
    // that kept.txt already made.
    const std::vector<EditSnapshot> files{{root(), root() / "a.txt", "shared"},
                                          {root(), root() / "b.txt", "shared"},
                                          {other, other / "c.txt", "third"}};
    ASSERT_TRUE(history.record_edits(files, "Before refactoring"));
    for (const auto& [store_root, key, bytes] :
         {std::tuple{root(), "a.txt", "shared"}, std::tuple{root(), "b.txt", "shared"},
          std::tuple{other, "c.txt", "third"}}) {
        const auto listed = history.list_versions(store_root, KeyFilter{KeyFilter::Kind::file, key});
        ASSERT_EQ(listed.size(), 1u) << key;
        EXPECT_EQ(listed[0].label, "Before refactoring");
        EXPECT_EQ(listed[0].kind, HistoryKind::edit);
        EXPECT_EQ(history.read_version(store_root, listed[0].id).value(), bytes);
        EXPECT_EQ(mode_of(history.store_folder(store_root) / "blobs" / listed[0].id), 0600u);
    }
    // "shared" is stored once for three files, while the index has a line for each: kept.txt,
    // a.txt and b.txt.
    EXPECT_EQ(blob_count(history.store_folder(root())), 1u);
    EXPECT_EQ(index_lines(history.store_folder(root())).size(), 3u);

    // The third file's store cannot take blobs: the first two are not listed either.
    const auto blocked = root().parent_path() / "blocked";
    fs::create_directories(history.store_folder(blocked));
    // A plain file named "blobs" stops the store from making its folder of that name, so the
    // failure comes only at the third file, after the first two could have been handled.
    write_file(history.store_folder(blocked) / "blobs", "in the way");
    const std::vector<EditSnapshot> failing{{root(), root() / "a.txt", "fresh one"},
                                            {other, other / "c.txt", "fresh two"},
                                            {blocked, blocked / "d.txt", "fresh three"}};
    auto kept = history.record_edits(failing, "Before refactoring");
    ASSERT_FALSE(kept);
    // The error gives the position of the failing file in the list, counted from 0. The counts
    // below show that the other stores gained no lines and that this root kept no new blob.
    EXPECT_EQ(kept.error().index, 2u);
    EXPECT_EQ(index_lines(history.store_folder(root())).size(), 3u);
    EXPECT_EQ(index_lines(history.store_folder(other)).size(), 1u);
    EXPECT_EQ(blob_count(history.store_folder(root())), 1u);
    // A key outside its root is refused before anything is written.
    auto outside =
        history.record_edits({{root(), root() / "e.txt", "x"}, {root(), other / "f.txt", "y"}}, "L");
    ASSERT_FALSE(outside);
    // The first file is acceptable and the second lies under another root, so index 1 is reported
    // and the first one is not recorded either.
    EXPECT_EQ(outside.error().index, 1u);
    EXPECT_EQ(outside.error().error.kind, IoErrorClass::path_outside_root);
    EXPECT_EQ(index_lines(history.store_folder(root())).size(), 3u);
}

// Retention counts days on which something was recorded, not calendar days. Of the ten days here
// the last five are 40, 41, 42, 60 and 61; counting back from day 61 by the calendar would keep
// just 60 and 61.
TEST_F(HistoryStoreTest, RetentionByRecordingDaysAndBySize) {
    for (std::uint64_t day : {1, 3, 8, 20, 21, 40, 41, 42, 60, 61}) {
        clock_ = day * kDay + 5;
        history.record_content(root(), root() / "a.txt", "day " + std::to_string(day)).value();
    }
    const auto folder = history.store_folder(root());
    // The name has the form of an id but no line refers to it, so pruning removes it as well: 5
    // blobs of dropped entries plus this one make 6.
    write_file(folder / "blobs" / std::string(64, 'e'), "orphan");
    auto counts = history.prune(root(), UINT64_MAX, 5).value();
    EXPECT_EQ(counts.entries, 5u);
    EXPECT_EQ(counts.blobs, 6u);
    EXPECT_EQ(index_lines(folder).size(), 5u);
    EXPECT_EQ(history.prune(root(), UINT64_MAX, 0).value().entries, 4u);  // 0 counts as 1 day

    // Size: one blob named twice counts once; with 0 bytes the entries up to the last non-empty one go.
    clock_ = 61 * kDay + 100;
    history.record_content(root(), root() / "b.txt", "day 61").value();
    history.label_root(root(), "after").value();
    const auto before = history.list_folder_versions(root(), "").value().size();
    // "day 61" is 6 bytes long and is shared by a.txt and b.txt. Counted once it fits the limit of
    // 6 exactly, so nothing is dropped.
    EXPECT_EQ(history.prune(root(), 6, 5).value().entries, 0u);
    counts = history.prune(root(), 0, 5).value();
    // The label set last holds no bytes, so dropping it would free nothing. It stays, while both
    // file entries and their blob go.
    EXPECT_EQ(counts.entries, before - 1);
    const auto left = history.list_folder_versions(root(), "").value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].label, "after");
    EXPECT_EQ(blob_count(folder), 0u);
}

// With no readable index each blob looks unreferenced. Pruning must not act on that, or one
// damaged file would cost the whole history.
TEST_F(HistoryStoreTest, AnUnreadableIndexKeepsEveryBlob) {
    history.record_content(root(), root() / "a.txt", "kept").value();
    const auto folder = history.store_folder(root());
    write_file(folder / "index.jsonl", "\xff\xfe not text\n");
    // A new store object has to read the damaged index from disk. Its clock is 30 days ahead and
    // the limits below are the tightest, so age or size would otherwise be reason enough to
    // delete.
    LocalHistory fresh(base(), [this] { return clock_.load() + 30 * kDay; });
    EXPECT_TRUE(fresh.list_folder_versions(root(), "").value().empty());
    EXPECT_EQ(fresh.prune(root(), 0, 1).value().blobs, 0u);
    EXPECT_EQ(blob_count(folder), 1u);
}

// The second line is cut off and the third has an unknown kind. Each is passed over without losing
// the lines after it, and the carriage return at the end of the last line does no harm.
TEST_F(HistoryStoreTest, MalformedLinesAreSkippedInOrder) {
    const auto folder = history.store_folder(root());
    write_file(folder / "index.jsonl", R"({"id":"a","path":"x","timestampMs":1,"size":1,"kind":"save"})"
                                       "\n{\"id\":\n"
                                       R"({"id":"b","path":"x","timestampMs":2,"size":1,"kind":"renamed"})"
                                       "\n"
                                       R"({"id":"c","path":"x","timestampMs":3,"size":1,"kind":"disk"})"
                                       "\r\n");
    const auto listed = history.list_versions(root(), KeyFilter{KeyFilter::Kind::file, "x"});
    // The two good entries come back newest first, "c" with time 3 before "a" with time 1.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "c");
    EXPECT_EQ(listed[1].id, "a");
}

}  // namespace
}  // namespace tarnwick::editor::history
