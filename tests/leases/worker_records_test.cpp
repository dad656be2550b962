// The specification records of the worker's files: the lease's reference to the specification it
// works on and the block of a work report that names the specification the work was done against.
#include <gtest/gtest.h>

#include "leases/work_report.h"
#include "tasks/lease_file.h"

namespace tarnwick::leases {
namespace {

using nlohmann::ordered_json;

// Members may come in any order, unknown ones are ignored, and an array is read by position as
// repository, commit, path. A missing member, a repeated one or one of the wrong type makes the
// whole text unreadable.
TEST(WorkerSpecRecords, AReferenceIsReadWholeOrNotAtAll) {
    struct Case {
        const char* text;
        bool readable;
    } cases[] = {
        {R"({"repository": "g", "commit": "c", "path": "p"})", true},
        {R"({"path": "p", "extra": 1, "commit": "c", "repository": "g"})", true},
        {R"(["g", "c", "p"])", true},
        {R"({"repository": "g", "path": "p"})", false},
        {R"({"repository": "g", "commit": "c", "commit": "d", "path": "p"})", false},
        {R"({"repository": "g", "commit": 7, "path": "p"})", false},
        {R"(["g", "c"])", false},
    };
    for (const auto& c : cases) {
        // Two optionals are nested: the outer one is empty when the text cannot be read, the inner
        // one when the text says that there is no reference.
        auto read = tasks::optional_spec_ref_from_text(c.text);
        EXPECT_EQ(read.has_value(), c.readable) << c.text;
        if (read && c.readable) {
            ASSERT_TRUE(read->has_value()) << c.text;
            EXPECT_EQ((*read)->repository, "g");
            EXPECT_EQ((*read)->commit, "c");
            EXPECT_EQ((*read)->path, "p");
        }
    }
    // The text null can be read, so the outer optional holds a value and only the inner one is
    // empty.
    auto none = tasks::optional_spec_ref_from_text("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // In a lease file the whole lease goes with it.
    auto lease = tasks::lease_file_from_text(
        R"({"leaseId":"l","taskId":"t","runId":"r","ownerInstance":"i","takenAt":"a","heartbeat":"h",)"
        R"("deliveryKey":"k","base":"b","worktree":"w","specRef":{"repository":"g","path":"p"}})");
    // The specRef above lacks its commit. The lease is not read as one without a reference, which
    // is what null would mean.
    EXPECT_FALSE(lease);
}

TEST(WorkerSpecRecords, TheReportBlockLeavesOutWhatIsNotKnown) {
    WorkReport report;
    // The values stand for name, digest, commit, fromWorkingTree, path and repository, in that
    // order.
    report.spec.push_back({"spec.md", "d1", std::nullopt, true, std::nullopt, std::nullopt});
    report.spec.push_back({"other.md", "d2", "c2", false, "specs/other.md", "gov"});
    // ordered_json keeps the members in the order of the text; plain json would sort them, and the
    // checks of the order below would mean nothing.
    const auto written = ordered_json::parse(work_report_text(report));
    std::vector<std::string> keys;
    for (const auto& [key, value] : written["spec"][0].items()) keys.push_back(key);
    // Unknown values are left out altogether, not written as null, while fromWorkingTree is
    // written for true and false alike.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "digest", "fromWorkingTree"}));
    EXPECT_EQ(written["spec"][0]["fromWorkingTree"], true);
    EXPECT_EQ(
        written["spec"][1].dump(),
        R"({"name":"other.md","digest":"d2","commit":"c2","fromWorkingTree":false,"path":"specs/other.md","repository":"gov"})");
}

}  // namespace
}  // namespace tarnwick::leases
