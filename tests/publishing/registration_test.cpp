// One document registered with its history against the test's own coordination server over HTTPS.
#include "publishing/registration.h"

#include <gtest/gtest.h>

#include "git/git_fixture.h"
#include "publishing/projection.h"
#include "publishing/stellwort_peer.h"
#include "stellwort/client.h"

namespace tarnwick::publishing {
namespace {

using tarnwick::testing::commit_file;
using tarnwick::testing::write_file;

// Commits versions of a document to a scratch repository, registers them with
// register_specification_with_history and checks both the returned step result and the requests
// the peer recorded. Each test prepares the server's side first, through held records or an
// intercept, then calls import(). The peer keeps its records between calls, so a second import in
// the same test meets what the first one left. A true stop in the result goes with failures of the
// server as a whole, a false one with outcomes that concern a single document.
constexpr std::string_view kPath = "specs/auth/SPEC-auth-0007.md";
const SpecificationHome kHome{"https://github.com/o/gov.git", "gov"};

class HistoryImport : public tarnwick::testing::GitTest {
protected:
    // The members are built in declaration order: the certificate first, then the server that
    // loads it, then the client that needs the server's port in its address.
    HistoryImport()
        : certificate_(root()),
          server_(certificate_.cert(), certificate_.key()),
          client_(stellwort::stellwort_client_new(server_.url(), "tok-1")) {}
    void SetUp() override { tarnwick::testing::init_repo(repo); }
    // Three first-parent commits that each change the document.
    std::vector<std::string> three_versions() {
        // Collected oldest first, the order in which the versions are expected to reach the
        // server.
        std::vector<std::string> commits;
        for (int i = 1; i <= 3; ++i)
            commits.push_back(
                commit_file(repo, std::string(kPath), "- **CA-1** version " + std::to_string(i) + "\n"));
        return commits;
    }
    // Always walks back from HEAD, so whatever a test has committed by then is the history being
    // imported.
    DocumentStepResult import(std::string_view path = kPath) {
        return register_specification_with_history(repo, "HEAD", path, client_, kHome);
    }
    // Includes versions the server refused, because the peer records a request before answering
    // it.
    std::vector<std::string> posted_commits() {
        std::vector<std::string> out;
        for (const auto& body : server_.posted_versions()) out.push_back(body["commit"]);
        return out;
    }

    // Keep certificate_, server_ and client_ in this order, since each is built from the one
    // before it.
    fs::path repo = work() / "gov";
    installer::release_testing::TrustedCertificate certificate_;
    peer::StellwortPeer server_;
    stellwort::HttpsTransport client_;
};

TEST_F(HistoryImport, ANewSpecificationGetsEveryVersionOldestFirst) {
    const auto commits = three_versions();
    EXPECT_EQ(import(), (DocumentStepResult{"created, 3 versions registered", false, "ok"}));
    EXPECT_EQ(posted_commits(), commits);
    const auto first = server_.posted_versions().front();
    // The expected hash comes from the same projection the workbench reads a commit with, so the
    // test pins agreement between the two rather than a fixed value.
    const auto projected = read_specification_at_commit(repo, commits[0], kPath);
    ASSERT_TRUE(projected);
    EXPECT_EQ(first["bodyHash"], projected->hash);
    EXPECT_EQ(first["criteria"], nlohmann::json::parse(R"([{"id":"CA-1","text":"version 1"}])"));
    const auto seen = server_.seen();
    // The lookup is the first request and asks for archived records too; without that an archived
    // specification would look absent and be created again. Colons and slashes inside the values
    // are escaped.
    EXPECT_EQ(seen[0].target,
              "/specifications?repository=https%3A%2F%2Fgithub.com%2Fo%2Fgov.git&path=specs%2Fauth%2F"
              "SPEC-auth-0007.md&includeArchived=true");
    EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
    // Compared as text, so the order of the keys is pinned as well. The title is the file name
    // without its extension.
    EXPECT_EQ(seen[1].body,
              R"({"title":"SPEC-auth-0007","domain":"gov","repository":"https://github.com/o/gov.git",)"
              R"("path":"specs/auth/SPEC-auth-0007.md","kind":"SPECIFICATION"})");

    // Again: the server holds every version, nothing more is sent.
    EXPECT_EQ(import(), (DocumentStepResult{"already on the server, nothing to register", false, "ok"}));
    EXPECT_EQ(posted_commits().size(), 3u);
}

TEST_F(HistoryImport, VersionsTheServerHoldsAreNotSentAgain) {
    const auto commits = three_versions();
    const std::string spec = server_.hold({{"title", "SPEC-auth-0007"},
                                           {"domain", "gov"},
                                           {"repository", kHome.repository},
                                           {"path", std::string(kPath)}});
    // Only the middle version is held, so the import has to fill the gaps on both sides of it;
    // sending just what follows the newest held version would miss the first.
    server_.hold_version(spec, commits[1]);
    EXPECT_EQ(import(), (DocumentStepResult{"already on the server, 2 versions registered", false, "ok"}));
    // A version seeded through hold_version is not a request, so it does not show up among the
    // posted ones.
    EXPECT_EQ(posted_commits(), (std::vector<std::string>{commits[0], commits[2]}));
}

TEST_F(HistoryImport, A503StopsTheWalkAtItsVersion) {
    three_versions();
    // The counter lives in the stored lambda and lasts from one request to the next.
    server_.intercept(
        [posts = 0](const httplib::Request& request, std::size_t) mutable -> std::optional<peer::Reply> {
            // The increment comes last in the condition, so the creation request and the lookups
            // do not count; only the second version sent gets the 503.
            if (request.method == "POST" && request.path.ends_with("/versions") && ++posts == 2)
                return peer::Reply{503, peer::problem(503, "unavailable")};
            return std::nullopt;
        });
    EXPECT_EQ(import(), (DocumentStepResult{"the server answered 503: unavailable", true, "failed"}));
    // The first was accepted, the second refused, the third never tried.
    EXPECT_EQ(server_.posted_versions().size(), 2u);
}

TEST_F(HistoryImport, RefusedVersionsAreCountedAndTheWalkGoesOn) {
    // CA-1 and CA-2 both appear twice and CA-3 once, so the peer refuses this version with a 422.
    commit_file(repo, std::string(kPath),
                "- **CA-2** a\n- **CA-1** b\n- **CA-2** c\n- **CA-1** d\n- **CA-3** e\n");
    commit_file(repo, std::string(kPath), "- **CA-1** fine\n");
    // The peer's answer carries only the problem code, so the repeated ids are worked out on the
    // importing side. They are listed sorted, although CA-2 comes first in the document, and the 1
    // counts the refused versions.
    EXPECT_EQ(import(), (DocumentStepResult{"duplicate-criterion: CA-1, CA-2 (1 in all)", false, "failed"}));
    EXPECT_EQ(server_.posted_versions().size(), 2u);
}

TEST_F(HistoryImport, WhatTheServerHoldsAlreadyDecides) {
    three_versions();
    // This record is archived and also of another kind; the result below shows that being archived
    // is decided first.
    server_.hold({{"title", "SPEC-auth-0007"},
                  {"domain", "gov"},
                  {"repository", kHome.repository},
                  {"path", std::string(kPath)},
                  {"archived", true},
                  {"kind", "NOTE"}});
    EXPECT_EQ(import(), (DocumentStepResult{"archived", false, "failed"}));

    const std::string other = "specs/auth/SPEC-auth-0008.md";
    commit_file(repo, other, "- **CA-1** x\n");
    // Title and kind differ from what would be created while the domain matches, so exactly those
    // two are named in the conflict.
    server_.hold({{"title", "Other"},
                  {"domain", "gov"},
                  {"repository", kHome.repository},
                  {"path", other},
                  {"kind", "NOTE"}});
    EXPECT_EQ(import(other), (DocumentStepResult{"specification-conflict (title, kind)", false, "failed"}));
    // Neither case may send a version: both are settled from the lookup alone.
    EXPECT_TRUE(server_.posted_versions().empty());
}

TEST_F(HistoryImport, ServerFailuresAndPathsThatAreNoSpecifications) {
    three_versions();
    EXPECT_EQ(import("specs/auth/README.md"),
              (DocumentStepResult{"this path is not a specification of the corpus", false, "failed"}));
    // The path is judged before the server is contacted.
    EXPECT_TRUE(server_.seen().empty());

    // An answer without a problem body is reported by its status alone. The empty detail in the
    // last row marks the case whose message ends in the parser's own wording, so only its
    // beginning is compared.
    const std::vector<std::pair<peer::Reply, DocumentStepResult>> lookups{
        {{500, ""}, {"the server answered 500", true, "failed"}},
        {{403, peer::problem(403, "forbidden")}, {"the server answered 403: forbidden", true, "failed"}},
        {{200, "{}"}, {"", true, "failed"}},
    };
    for (const auto& [reply, expected] : lookups) {
        // Replaces the previous intercept and answers every request, so the import already fails
        // at its lookup.
        server_.intercept([reply](const httplib::Request&, std::size_t) { return reply; });
        const auto got = import();
        if (expected.detail.empty()) {
            EXPECT_TRUE(got.detail.starts_with("the list of specifications did not parse: ")) << got.detail;
            EXPECT_TRUE(got.stop);
        } else {
            EXPECT_EQ(got, expected);
        }
    }
    // A creation refused for a reason of its own concerns this document only.
    server_.intercept([](const httplib::Request& request, std::size_t) -> std::optional<peer::Reply> {
        // Lookups fall through to the peer, which finds no record and so leads the import to the
        // creation. Unlike the failures above, this refusal leaves stop false.
        if (request.method == "POST") return peer::Reply{409, peer::problem(409, "duplicate-path")};
        return std::nullopt;
    });
    EXPECT_EQ(import(), (DocumentStepResult{"duplicate-path", false, "failed"}));

    // Encoded byte by byte: a space and an accented letter.
    server_.intercept({});
    // The two escaped bytes are the UTF-8 form of é, expected in the query as %C3%A9; the space
    // must become %20 and not a plus sign.
    const std::string odd = "specs/auth/SPEC-auth-9-a \xC3\xA9.md";
    commit_file(repo, odd, "- **CA-1** x\n");
    EXPECT_EQ(import(odd), (DocumentStepResult{"created, 1 versions registered", false, "ok"}));
    EXPECT_NE(server_.seen().back().target.find("/versions"), std::string::npos);
    bool encoded = false;
    // The earlier imports left their own lookups in the record, so all requests are searched. The
    // closing ampersand makes sure the path value ends there.
    for (const auto& seen : server_.seen())
        encoded |= seen.target.find("path=specs%2Fauth%2FSPEC-auth-9-a%20%C3%A9.md&") != std::string::npos;
    EXPECT_TRUE(encoded);
}

}  // namespace
}  // namespace tarnwick::publishing
