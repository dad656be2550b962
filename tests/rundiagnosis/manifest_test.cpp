/*
 * Checks how an evidence manifest is written, how strictly it is read back and how single evidence
 * items are served from a package folder. One sample manifest feeds most cases: it is turned into
 * JSON, one member is replaced or dropped as text, and the result is read again, so a refusal can
 * be put down to that one change. The smaller identity state reader is held to similar rules on
 * nesting, repeated keys and trailing text. The last test works on a real folder, where the
 * private copies and the manifest are written before any item is asked for.
 */
#include "rundiagnosis/manifest.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::rundiagnosis {
namespace {

using testing::TempDir;

// Builds equal values on every call, so a test can compare a manifest that was read with a
// separately built one. The two entries cover both shapes: one with a file, digests and a
// projection, one with only a reason. The byte total, 12, equals the included bytes of the single
// included entry.
Manifest sample_manifest() {
    Manifest m{.format = "drovik-0.1.26-structured-v1",
               .run_key = "0123456789abcdef0123456789abcdef",
               .diagnosis_id = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab",
               .drovik_run_id = "run-1",
               .identity_source = "record-context-root-v1",
               .identity_metadata_sha256 = std::string(64, 'a'),
               .profile_id = "p",
               .profile_name = "Profile",
               .profile_sha256 = std::string(64, 'b'),
               .created_at = "2026-01-01T00:00:00Z",
               .instruction = "instruction.md",
               .total_bytes = 12,
               .phases_limited = false,
               .evidence = {}};
    ManifestEntry included;
    included.ref = {.id = "aa",
                    .source = "state.json",
                    .sha256 = std::string(64, 'c'),
                    .original_bytes = 30,
                    .included_bytes = 12,
                    .status = EvidenceStatus::included};
    included.file = "evidence/aa.json";
    included.original_sha256 = std::string(64, 'd');
    included.projection = "drovik-0.1.26-structured-v1";
    ManifestEntry omitted;
    // Attempt 0 is a value and not an absence, so it has to survive the round trip. No file is
    // set, because nothing was copied for an omitted entry.
    omitted.ref = {.id = "bb",
                   .source = "1-developer/stdout.log",
                   .phase = "developer",
                   .iteration = 1,
                   .attempt = 0,
                   .status = EvidenceStatus::omitted,
                   .reason = "tracesNotAdmittedInThisVersion"};
    m.evidence = {included, omitted};
    return m;
}

// The manifest's text with one member's value put in place of its own ("" removes the member).
std::string with_member(std::string_view key, std::string_view value) {
    // The object is put together as text so that a value can be something a JSON library would not
    // write, such as -0 or 1e1, or can carry further members after it, as in false,"extra":1. The
    // ordered type keeps the members in the order they are written in.
    const nlohmann::ordered_json whole = to_json(sample_manifest());
    std::string text = "{";
    bool first = true;
    for (const auto& [name, v] : whole.items()) {
        std::string item = v.dump();
        if (name == key) {
            // Skipping before the separator is added keeps the commas right even when the first
            // member goes: without "format" the text starts with {"runKey".
            if (value.empty()) continue;
            item = std::string(value);
        }
        text += (first ? "\"" : ",\"") + name + "\":" + item;
        first = false;
    }
    return text + "}";
}

// Optional members that are not set are left out instead of being written as null, while a zero
// includedBytes and an empty file are still written.
TEST(EvidenceManifest, AnEntryWithoutOptionsIsWrittenWithItsRequiredMembersOnly) {
    ManifestEntry entry;
    entry.ref = {.id = "x", .source = "state.json", .status = EvidenceStatus::missing};
    EXPECT_EQ(to_json(entry).dump(),
              R"({"id":"x","source":"state.json","includedBytes":0,"status":"missing","file":""})");
}

TEST(EvidenceManifest, ReaderTable) {
    const Manifest expected = sample_manifest();
    const nlohmann::ordered_json whole = to_json(expected);
    const std::string object = whole.dump(2);
    auto read = read_manifest(object);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, expected);

    // The array form: the fourteen values in declaration order.
    std::string array = "[";
    // A size above 1 means that a value already follows the opening bracket, so a comma is due.
    for (const auto& [name, v] : whole.items()) array += (array.size() > 1 ? "," : "") + v.dump();
    auto from_array = read_manifest(array + "]");
    ASSERT_TRUE(from_array) << from_array.error().message();
    EXPECT_EQ(*from_array, expected);
    // Evidence is the last member and the only one whose value is an array, so the last ",[" marks
    // its start. Cutting there leaves thirteen values.
    const std::string thirteen = array.substr(0, array.rfind(",[")) + "]";
    // Only the first 58 characters are compared, so whatever the message says after them is left
    // open.
    EXPECT_EQ(read_manifest(thirteen).error().message().substr(0, 58),
              "invalid length 13, expected struct Manifest with 14 elemen");

    // Drops each member in turn: none of the fourteen has a default, and the message has to name
    // the one that is gone.
    for (const auto& [name, v] : whole.items()) {
        auto missing = read_manifest(with_member(name, ""));
        ASSERT_FALSE(missing) << name;
        EXPECT_TRUE(missing.error().message().starts_with("missing field `" + name + "`"))
            << missing.error().message();
    }
    struct Refused {
        std::string text;
        std::string_view why;
    };
    // Each text departs from a valid manifest in one point. A byte count must be plain digits that
    // fit 64 unsigned bits: 12.0 and 1e1 are refused although they are whole numbers, and
    // 18446744073709551616 is 2^64, one past the largest value. Unlike the manifest itself, an
    // entry has no array form.
    const std::vector<Refused> refused{
        {with_member("identityMetadataSha256", "null"), "null digest"},
        {with_member("totalBytes", "\"12\""), "digits in a string"},
        {with_member("totalBytes", "12.0"), "a fraction"},
        {with_member("totalBytes", "1e1"), "an exponent"},
        {with_member("totalBytes", "-0"), "minus zero"},
        {with_member("totalBytes", "18446744073709551616"), "past 64 bits"},
        {"\xEF\xBB\xBF" + object, "byte-order mark"},
        {object + " {}", "a second value"},
        {with_member("evidence", R"([{"id":"a","source":"s","includedBytes":0,"status":"missing"}])"),
         "no file"},
        {with_member(
             "evidence",
             R"([{"id":"a","source":"s","includedBytes":0,"status":"missing","file":"","originalSha256":"x","originalSha256":"x"}])"),
         "repeated originalSha256"},
        {with_member("evidence", R"([{"id":"a","source":"s","includedBytes":0,"status":"lost","file":""}])"),
         "unknown status"},
        {with_member("evidence", "[[]]"), "an entry as an array"},
    };
    for (const auto& r : refused) EXPECT_FALSE(read_manifest(r.text)) << r.why;
    // The accepted neighbours of the refused cases: a plain zero is a valid count, and white space
    // may follow the object where a second value may not.
    EXPECT_TRUE(read_manifest(with_member("totalBytes", "0")));
    EXPECT_TRUE(read_manifest(object + " \n\t"));
    // The replacement text closes the value and adds a member of its own. The reader skips the
    // unknown member, however nested, so the result still equals the sample.
    auto unknown = read_manifest(with_member("phasesLimited", R"(false,"extra":{"a":[[{"b":[]}]]})"));
    ASSERT_TRUE(unknown) << unknown.error().message();
    EXPECT_EQ(*unknown, expected);
    // In an entry, a null projection reads as an absent one, whereas the required digest above
    // refuses null. Unknown members are skipped here too.
    auto entry_extras = read_manifest(with_member(
        "evidence",
        R"([{"id":"a","source":"s","includedBytes":0,"status":"clipped","startByte":5,"file":"f","projection":null,"mystery":[1]}])"));
    ASSERT_TRUE(entry_extras) << entry_extras.error().message();
    EXPECT_EQ(entry_extras->evidence.at(0).ref.status, EvidenceStatus::clipped);
    EXPECT_FALSE(entry_extras->evidence.at(0).projection);
}

TEST(EvidenceManifest, NestingOf127LevelsIsReadAnd128Refused) {
    auto nested = [](int levels) {
        // The top-level object is the first level; the extra member holds the rest.
        return with_member("phasesLimited",
                           "false,\"extra\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']'));
    };
    // With 127 levels there are 126 brackets inside the object. The limit counts even within a
    // member whose value is skipped.
    EXPECT_TRUE(read_manifest(nested(127)));
    EXPECT_FALSE(read_manifest(nested(128)));
    // The identity state reader has the same limit: one object plus 126 arrays is read, one array
    // more is refused.
    EXPECT_TRUE(read_identity_state(R"({"x":)" + std::string(126, '[') + std::string(126, ']') + "}"));
    EXPECT_FALSE(read_identity_state(R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}"));
}

TEST(EvidenceManifest, IdentityStateTable) {
    auto empty = read_identity_state("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->outcome);
    EXPECT_FALSE(empty->run_id);
    // A null outcome reads like an absent one, and members other than the two fields are skipped.
    auto some = read_identity_state(R"({"outcome":null,"run_id":"r","history":[{"a":1}],"iteration":3})");
    ASSERT_TRUE(some) << some.error().message();
    EXPECT_FALSE(some->outcome);
    EXPECT_EQ(some->run_id, "r");
    // In the array form the outcome comes first and the run id second. A shorter array leaves the
    // rest unset, even when it is empty, unlike the manifest, which needs all its values.
    auto array = read_identity_state(R"(["NO_CONVERGENCE"])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->outcome, "NO_CONVERGENCE");
    EXPECT_FALSE(array->run_id);
    EXPECT_TRUE(read_identity_state("[]"));
    // Three elements are one more than there are fields. The other texts fail on a wrong type, a
    // repeated key, a trailing comma, a second value, a top-level string and a byte-order mark.
    for (std::string_view refused : {R"({"run_id":5})", R"(["a","b","c"])", R"({"run_id":"a","run_id":"a"})",
                                     R"({"run_id":"a",})", R"({} {})", "\"text\"", "\xEF\xBB\xBF{}"})
        EXPECT_FALSE(read_identity_state(refused)) << refused;
    EXPECT_TRUE(read_identity_state("{}\n "));
}

TEST(EvidenceManifest, WrittenPrettyAndPrivateThenServedItemByItem) {
    TempDir dir;
    const fs::path package = dir.path();
    fs::create_directories(package / "evidence");
    Manifest manifest = sample_manifest();
    ASSERT_TRUE(write_private_file(package / "evidence/aa.json", "{\n  \"run_id\": \"r\"\n}"));
    ManifestEntry clipped;
    clipped.ref = {
        .id = "cc", .source = "x", .included_bytes = 2, .status = EvidenceStatus::clipped, .start_byte = 4};
    clipped.file = "evidence/cc.json";
    // These two bytes are not valid UTF-8, so the item can be found but has no text to serve.
    ASSERT_TRUE(write_private_file(package / clipped.file, "\xff\xfe"));
    ManifestEntry escaping;
    escaping.ref = {.id = "dd", .source = "y", .status = EvidenceStatus::included};
    escaping.file = "../outside.json";
    // The file outside the package really exists, so the refusal of entry "dd" cannot be explained
    // by a file that is not there.
    testing::write_file(dir.path().parent_path() / "outside.json", "{}");
    manifest.evidence.push_back(clipped);
    manifest.evidence.push_back(escaping);
    ASSERT_TRUE(write_manifest(package, manifest));

    const std::string text = testing::read_file(package / "manifest.json");
    // The prefix pins the two-space indentation and the order of the first members.
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"drovik-0.1.26-structured-v1\",\n  \"runKey\""));
    EXPECT_FALSE(text.ends_with("\n"));
    struct stat st {};
    ASSERT_EQ(::stat((package / "manifest.json").c_str(), &st), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else has
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The temporary name contains the process id; nothing by that name may remain after a
    // successful write.
    EXPECT_FALSE(fs::exists(package / (".manifest." + std::to_string(::getpid()) + ".tmp")));

    auto included = read_evidence_item(package, "aa");
    ASSERT_TRUE(included);
    EXPECT_EQ(included->first, manifest.evidence[0].ref);
    EXPECT_EQ(included->second, "{\n  \"run_id\": \"r\"\n}");
    // An omitted item is a successful answer without text, and so is one that is not UTF-8. A file
    // that leads out of the package is an error instead, so a caller has to handle both outcomes.
    auto omitted = read_evidence_item(package, "bb");
    ASSERT_TRUE(omitted);
    EXPECT_FALSE(omitted->second);
    auto not_utf8 = read_evidence_item(package, "cc");
    ASSERT_TRUE(not_utf8);
    EXPECT_FALSE(not_utf8->second);
    auto outside = read_evidence_item(package, "dd");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "the private copy could not be read");
    auto unknown = read_evidence_item(package, "zz");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind_name(), "diagnosisUnknownEvidence");
    EXPECT_EQ(unknown.error().message(), "there is no evidence 'zz' in this diagnosis");

    // 16 MiB is 16777216 bytes, and this file has one more. Spaces alone are not JSON either, so
    // the message matters: "could not be read" shows that the size was refused before any parsing,
    // while the "{}" below is read and then fails as a manifest.
    testing::write_file(package / "manifest.json", std::string((16u << 20) + 1, ' '));
    EXPECT_EQ(read_evidence_item(package, "aa").error().message(), "the manifest could not be read");
    testing::write_file(package / "manifest.json", "{}");
    EXPECT_EQ(read_evidence_item(package, "aa").error().message(), "the manifest is not readable");
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
