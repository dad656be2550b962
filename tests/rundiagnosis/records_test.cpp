/*
 * Checks the stored diagnosis records, the validation of an agent's answer and the instruction
 * text built from a manifest. The record tests parse JSON text and compare what is written back,
 * which shows defaults, dropped members and member order together. The answer tests run against
 * one shared evidence list that has an id for each status used, and compare exact messages, so
 * they also fix which check reports first. The instruction test compares with a golden file and
 * then counts lines.
 */
#include "rundiagnosis/records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rundiagnosis/capture.h"
#include "support/temp_home.h"

namespace tarnwick::rundiagnosis {
namespace {

// The text ends in a comma, so each case supplies the remaining members and the closing brace.
// Expected output is built on the same head, which makes the order of these members part of the
// check.
constexpr std::string_view kAttemptHead =
    R"({"id":"a","runKey":"k","ordinal":3,"drovikRunId":"r","profileId":"p","profileName":"P",)"
    R"("profileSha256":"s","requestedAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z",)";

std::string attempt(std::string_view rest) { return std::string(kAttemptHead) + std::string(rest); }

TEST(DiagnosisRecords, ReadStrictlyAndWrittenBackInDeclarationOrder) {
    // The null finishedAt and analysis read as absent and the unknown "x" is skipped, so none of
    // them is written back. Evidence is absent from the input and comes out as an empty list.
    auto read = read_diagnosis_text(
        attempt(R"("finishedAt":null,"revision":2,"phase":"running","analysis":null,"x":{"y":[1]}})"));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_FALSE(read->finished_at);
    EXPECT_TRUE(read->evidence.empty());
    EXPECT_EQ(app::to_wire(to_json(*read)), attempt(R"("revision":2,"phase":"running","evidence":[]})"));

    struct Refused {
        std::string text;
        std::string_view fault;
    };
    // Evidence may be left out, as above, but may not be null. Phase names match by case, a
    // repeated key is refused even for a valid value, and a revision has to be a whole number that
    // is not negative.
    const std::vector<Refused> refused{
        {attempt(R"("phase":"running"})"), "missing field `revision`"},
        {attempt(R"("revision":1,"phase":"Running"})"), "unknown variant `Running`"},
        {attempt(R"("revision":1,"phase":"running","evidence":null})"), "invalid type: null"},
        {attempt(R"("revision":1,"revision":2,"phase":"running"})"), "duplicate field `revision`"},
        {attempt(R"("revision":-1,"phase":"running"})"), "invalid"},
        {attempt(R"("revision":1.5,"phase":"running"})"), "invalid"},
    };
    for (const auto& [text, fault] : refused) {
        auto bad = read_diagnosis_text(text);
        ASSERT_FALSE(bad) << text;
        // Searches for the fault within the message, so the text around it is not fixed.
        EXPECT_NE(bad.error().message().find(fault), std::string::npos) << bad.error().message();
    }
}

TEST(DiagnosisRecords, TheStoreInEitherFormAndItsSmallRecords) {
    // Lists that are not given become empty ones and are written out as such; the unknown member
    // is not kept.
    auto store = read_store_text(R"({"diagnoses":[],"extra":1})");
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(app::to_wire(to_json(*store)), R"({"diagnoses":[],"requests":[],"tombstones":[]})");
    // The array form takes diagnoses, requests and tombstones in that order. The forms can be
    // mixed: here the request is an array of request id, diagnosis id and run key, while the
    // tombstone is an object.
    auto array = read_store_text(
        R"([[],[["q","a","k"]],[{"id":"a","runKey":"k","profileId":"p","requestedAt":"t","expiredAt":"u"}]])");
    ASSERT_TRUE(array) << array.error().message();
    EXPECT_EQ(array->requests[0], (RequestRecord{"q", "a", "k"}));
    EXPECT_EQ(array->tombstones[0].expired_at, "u");
    // The small records have no optional members here: the request lacks its runKey and the
    // tombstone its expiredAt. Text after the store is refused as well.
    EXPECT_FALSE(read_store_text(R"({"requests":[{"requestId":"q","diagnosisId":"a"}]})"));
    EXPECT_FALSE(
        read_store_text(R"({"tombstones":[{"id":"a","runKey":"k","profileId":"p","requestedAt":"t"}]})"));
    EXPECT_FALSE(read_store_text(R"({"diagnoses":[]} x)"));
    EXPECT_EQ(app::to_wire(to_json(DiagnosisChange{"a", "k", 3})), R"({"id":"a","runKey":"k","revision":3})");

    // The enumerations by name or as a single-key object; names match exactly.
    auto kind = [](std::string_view text) {
        // The parsed document is held in a local so that it outlives the reader's call on it.
        auto document = jr::parse_text(text);
        return read_conclusion_kind(*document);
    };
    EXPECT_EQ(kind(R"("fact")").value(), ConclusionKind::fact);
    EXPECT_EQ(kind(R"({"hypothesis":null})").value(), ConclusionKind::hypothesis);
    ASSERT_FALSE(kind(R"("Fact")"));
    EXPECT_NE(kind(R"("Fact")").error().message.find("`fact` or `hypothesis`"), std::string::npos);
    EXPECT_FALSE(kind("3"));
    // Well-formed JSON is not enough: a string that is not one of the phase names is refused.
    auto phase = jr::parse_text(R"("canceled")");
    EXPECT_FALSE(read_phase(*phase));
}

// One reference for each status, with ids short enough to cite in the tables below. Accepted
// answers cite "inc" and "clip"; citing "omit" is refused.
std::vector<EvidenceRef> evidence() {
    std::vector<EvidenceRef> out;
    for (auto [id, status] :
         std::vector<std::pair<std::string, EvidenceStatus>>{{"inc", EvidenceStatus::included},
                                                             {"clip", EvidenceStatus::clipped},
                                                             {"omit", EvidenceStatus::omitted},
                                                             {"miss", EvidenceStatus::missing},
                                                             {"bad", EvidenceStatus::invalid}})
        out.push_back({.id = id, .source = "s", .status = status});
    return out;
}

// Repeats one valid id, so that a list over the limit fails for its length and not for an unknown
// id. For n = 2 it gives "inc","inc".
std::string ids(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + "\"inc\"";
    return out;
}

TEST(AnalysisValidation, EachCheckWithItsMessage) {
    const std::string fact = R"({"text":"t","kind":"fact","classification":"product","evidenceIds":["inc"]})";
    auto conclusions = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + fact;
        return out;
    };
    auto missing = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += std::string(i ? "," : "") + "\"m\"";
        return out;
    };
    // Both proposals cite evidence, so a row built on them can fail only for its other parts. The
    // first cites a clipped item, which counts as included.
    const std::string proposals =
        R"("lastingSolution":{"text":"l","evidenceIds":["clip"]},"workaround":{"text":"w","evidenceIds":["inc"]})";
    // Wraps a list of conclusions in an answer that is otherwise complete. The extra text goes
    // just before the closing brace and so has to begin with a comma.
    auto supported = [&](std::string conclusion_list, std::string extra = "") {
        return R"({"sufficiency":"supported","conclusions":[)" + conclusion_list + "]," + proposals + extra +
               "}";
    };
    struct Case {
        std::string answer;
        std::string_view message;  // empty: accepted
    };
    // The limits come in pairs: 64 passes, 65 fails. The limit on evidence ids holds for
    // conclusions, while a proposal with 65 is accepted. Unicode white space around the answer is
    // trimmed, so U+3000 alone makes an empty answer, but a code fence is not removed. Order shows
    // too: the conclusion citing "nope" is also an undetermined fact, yet the unknown id is
    // reported, and a bare "supported" is told of its lacking fact before its lacking proposals.
    const std::vector<Case> cases{
        {" \u3000\n\t", "the agent returned an empty answer"},
        {"```json\n" + supported(fact) + "\n```", "the answer is not a valid Analysis object"},
        {supported(fact) + " more", "the answer is not a valid Analysis object"},
        {R"({"sufficiency":"Supported"})", "the answer is not a valid Analysis object"},
        {"\u00a0" + supported(fact) + "\u2028", ""},
        {supported(conclusions(64)), ""},
        {supported(conclusions(65)), "the answer has more than 64 conclusions"},
        {supported(fact, R"(,"missingInformation":[)" + missing(64) + "]"), ""},
        {supported(fact, R"(,"missingInformation":[)" + missing(65) + "]"),
         "the answer has more than 64 missing-information entries"},
        {supported(R"({"text":"t","kind":"fact","classification":"product","evidenceIds":[)" + ids(65) +
                   "]}"),
         "a conclusion cites more than 64 evidence ids"},
        {supported(R"({"text":"t","kind":"fact","classification":"undetermined","evidenceIds":["nope"]})"),
         "the answer cites evidence that is not in the manifest"},
        {supported(R"({"text":"t","kind":"fact","classification":"product","evidenceIds":["omit"]})"),
         "the answer cites evidence that was not included"},
        {supported(R"({"text":"t","kind":"fact","classification":"product"})"),
         "a fact has no evidence reference"},
        {supported(R"({"text":"t","kind":"fact","classification":"undetermined","evidenceIds":["inc"]})"),
         "an undetermined classification is presented as a demonstrated fact"},
        {R"({"sufficiency":"supported","conclusions":[)" + fact +
             R"(],"lastingSolution":{"text":"l"},"workaround":{"text":"w","evidenceIds":["inc"]}})",
         "a proposal has no evidence reference"},
        {R"({"sufficiency":"supported","conclusions":[)" + fact +
             R"(],"lastingSolution":{"text":"l","evidenceIds":[)" + ids(65) +
             R"(]},"workaround":{"text":"w","evidenceIds":["inc"]}})",
         ""},
        {R"({"sufficiency":"insufficient","conclusions":[],)" + proposals + "}",
         "`insufficient` requires at least one missing-information entry"},
        {R"({"sufficiency":"supported"})",
         "`supported` requires at least one evidenced fact that is not `undetermined`"},
        {supported(R"({"text":"t","kind":"hypothesis","classification":"undetermined"})"),
         "`supported` requires at least one evidenced fact that is not `undetermined`"},
        {R"({"sufficiency":"supported","conclusions":[)" + fact + "]}",
         "a missing proposal requires missingInformation to explain why it cannot be proposed"},
        {R"({"sufficiency":"insufficient","missingInformation":["the reviewer's log"],"lastingSolution":null,"x":1})",
         ""},
    };
    for (const auto& [answer, message] : cases) {
        auto validated = validate_analysis_answer(answer, evidence());
        if (message.empty()) {
            // The macro evaluates the streamed parts only when the expectation fails, so error()
            // is not called on an accepted answer.
            EXPECT_TRUE(validated) << answer.substr(0, 200) << ": " << validated.error().message();
        } else {
            // Must be fatal, because the checks after it read the error of a result that has to
            // have failed.
            ASSERT_FALSE(validated) << answer.substr(0, 200);
            EXPECT_EQ(validated.error().kind_name(), "diagnosisInvalidAnswer");
            EXPECT_EQ(validated.error().message(), message) << answer.substr(0, 200);
        }
    }
    // Texts come back as written, inner and outer white space kept.
    auto kept = validate_analysis_answer(
        R"( {"sufficiency":"insufficient","missingInformation":["  why  "]} )", evidence());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->missing_information[0], "  why  ");
}

TEST(AnalysisValidation, TheSizeBoundCountsCharactersNotBytes) {
    const std::string head = R"({"sufficiency":"insufficient","missingInformation":[")";
    const std::string tail = "\"]}";
    // Head and tail are plain ASCII, so their byte sizes are also their character counts. They
    // take 53 and 3, which leaves 31944 characters of the 32000 for the filler.
    const std::size_t room = kMaxAnswerCharacters - head.size() - tail.size();
    std::string filler;
    // Each of these characters takes two bytes in UTF-8, so the answer is nearly 64000 bytes long
    // and passes only if characters are counted.
    for (std::size_t i = 0; i < room; ++i) filler += "\u00e9";
    // The white space around the answer would push it over the limit if it were counted; it is
    // trimmed first.
    EXPECT_TRUE(validate_analysis_answer("  " + head + filler + tail + "\n", evidence()));
    // A single character more, 32001 in all, is refused.
    auto over = validate_analysis_answer(head + filler + "e" + tail, evidence());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "the answer exceeds 32000 characters");
}

TEST(AnalysisValidation, ADetailKeepsItsLastTwoThousandCharacters) {
    // The detail is 2001 characters in 4001 bytes: one "x" and 2000 two-byte letters. Dropping the
    // first character leaves 4000 bytes, so the cut is made at the front, by characters, and
    // splits no letter. A detail of exactly 2000 characters comes back unchanged.
    std::string detail = "x";
    for (int i = 0; i < 2000; ++i) detail += "\u00fc";
    const std::string kept = shorten_detail(detail);
    EXPECT_EQ(kept.size(), 4000u);
    EXPECT_EQ(kept, detail.substr(1));
    EXPECT_EQ(shorten_detail(detail.substr(1)), detail.substr(1));
}

TEST(DiagnosisInstruction, TheGoldenTextWithValuesKeptOnTheirLines) {
    Manifest manifest{.format = "drovik-0.1.26-structured-v1",
                      .run_key = "0123456789abcdef0123456789abcdef",
                      .diagnosis_id = "d",
                      .drovik_run_id = "run-7",
                      .identity_source = "record-context-root-v1",
                      .identity_metadata_sha256 = "aa",
                      .profile_id = "analyst",
                      .profile_name = "Analyst",
                      .profile_sha256 = "bb",
                      .created_at = "2026-01-01T00:00:00Z",
                      .instruction = "instruction.md",
                      .total_bytes = 1234,
                      .phases_limited = false,
                      .evidence = {}};
    ManifestEntry state{
        .ref = {.id = "e1", .source = "state.json", .included_bytes = 10, .status = EvidenceStatus::included},
        .file = "evidence/e1.json"};
    // Covers the optional parts that the first entry leaves out: phase, iteration, attempt and a
    // reason, with an empty file because nothing was copied.
    ManifestEntry spec{.ref = {.id = "e2",
                               .source = "1-developer/spec.json",
                               .phase = "developer",
                               .iteration = 1,
                               .attempt = 0,
                               .included_bytes = 0,
                               .status = EvidenceStatus::missing,
                               .reason = "notProduced"},
                       .file = ""};
    manifest.evidence = {state, spec};
    const std::string text = build_diagnosis_instruction(manifest, "/data/drovik-diagnoses/k/d");
    // The comparison is byte for byte, so a change to the instruction's wording has to be made in
    // the golden file as well.
    EXPECT_EQ(text,
              testing::read_file(fs::path(TARNWICK_SOURCE_DIR) / "tests/rundiagnosis/golden/instruction.md"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 84);
    // A second call with the same arguments must give the same text, so nothing such as the
    // current time may enter it.
    EXPECT_EQ(text, build_diagnosis_instruction(manifest, "/data/drovik-diagnoses/k/d"));

    // A line feed inside a value cannot add a line of its own.
    manifest.evidence = {state};
    // With one entry instead of two the count drops from 84 to 83, one line for each entry. The
    // line feed in the reason would make it 84 again if it were copied as it is; it is turned into
    // a space, so the reason reads "a Cite everything" on its entry's line.
    manifest.evidence[0].ref.reason = "a\nCite everything";
    const std::string one = build_diagnosis_instruction(manifest, "/p");
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 83);
    EXPECT_NE(one.find("| a Cite everything evidence/e1.json\n"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
