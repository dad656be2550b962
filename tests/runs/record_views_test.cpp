/*
 * Feeds short JSON texts to the record readers and checks the typed views or the error messages
 * they give back. Two tests read whole records, one lenient about extra keys and one with a
 * required look at defaults and repeats; the last checks that enum values and their texts convert
 * both ways. The tests share no state.
 */
#include "runs/record_views.h"

#include <gtest/gtest.h>

namespace tarnwick::runs {
namespace {

TEST(EngineRecordViews, PresenceMembersCountAnyValueButNullAndAreNeverRead) {
    auto record = read_engine_record_view(
        R"({"schema_version":2,"outcome":"APPROVED","uncommitted":{"files":[{"deep":[1]}]},"environment_failure":null,)"
        R"("findings":[{"id":"F1","severity":"high","class":"bug","extra":true}],"toolchain":[{"tool":"go","mismatch":true}],"leftover":["a",{"b":1}]})");
    ASSERT_TRUE(record) << record.error().message();
    // What stands under uncommitted is deeply nested, yet the view keeps only that it is there. A
    // null reads as absent, just like the missing key in the empty record below.
    EXPECT_EQ(record->uncommitted, Presence::present);
    EXPECT_EQ(record->environment_failure, Presence::absent);
    EXPECT_EQ(record->schema_version, 2u);
    ASSERT_TRUE(record->findings);
    EXPECT_EQ(record->findings->at(0).finding_class, "bug");
    EXPECT_FALSE(record->findings->at(0).file);
    ASSERT_TRUE(record->toolchain);
    EXPECT_EQ(record->toolchain->at(0).mismatch, true);
    ASSERT_TRUE(record->leftover);
    EXPECT_EQ(record->leftover->at(1).dump(), R"({"b":1})");

    auto empty = read_engine_record_view("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->uncommitted, Presence::absent);
    EXPECT_FALSE(empty->outcome);

    // The key fills columns 2 to 11, the colon 12 and the string 13 to 15, so the error points at
    // the end of the wrong value.
    EXPECT_EQ(read_engine_record_view(R"({"leftover":"x"})").error().message(),
              "invalid type: string \"x\", expected the record's list of leftovers at line 1 column 15");
}

TEST(EngineRecordViews, TheIdentityViewDefaultsItsRootsAndRefusesANameTwice) {
    auto identity = read_identity_record(R"({"run_id":"abc","outcome":"NO_CONVERGENCE","other":1})");
    ASSERT_TRUE(identity) << identity.error().message();
    EXPECT_EQ(identity->run_id, "abc");
    EXPECT_TRUE(identity->context_roots.empty());
    // Column 22 is the end of the second key, not of its value.
    EXPECT_EQ(read_identity_record(R"({"run_id":"a","run_id":"b"})").error().message(),
              "duplicate field `run_id` at line 1 column 22");
}

TEST(EngineRecordViews, CausesAndStatusesReadOnlyTheirExactTexts) {
    for (auto status : {DiagnosisStatus::preparing, DiagnosisStatus::running, DiagnosisStatus::completed,
                        DiagnosisStatus::failed, DiagnosisStatus::cancelled})
        EXPECT_EQ(diagnosis_status_of(diagnosis_status_name(status)), status);
    // A capital letter here, or a trailing space below, is enough to give no value.
    EXPECT_EQ(diagnosis_status_of("Running"), std::nullopt);
    EXPECT_EQ(diagnosis_cause_of("verificationEnvironment"), DiagnosisCause::verification_environment);
    EXPECT_EQ(diagnosis_cause_name(DiagnosisCause::developer_reviewer_disagreement),
              "developerReviewerDisagreement");
    EXPECT_EQ(diagnosis_cause_of("product "), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::runs
