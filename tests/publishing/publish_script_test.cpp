// The publication job's script run by python3 against a real repository and the test's own
// coordination server; its path rule checked against the workbench's on one table.
#include "publishing/workflow.h"

#include <gtest/gtest.h>

#include "core/digest.h"
#include "git/git_fixture.h"
#include "platform/process.h"
#include "publishing/projection.h"
#include "publishing/stellwort_peer.h"
#include "support/build_paths.h"

namespace tarnwick::publishing {
namespace {

using nlohmann::json;
using tarnwick::testing::commit_file;
using tarnwick::testing::git_ok;
using tarnwick::testing::write_file;

const SpecificationHome kIdentity{"https://github.com/o/gov.git", "gov"};

struct ScriptRun {
    int code = 0;
    std::string out, err;
};

class PublishScript : public tarnwick::testing::GitTest {
protected:
    PublishScript() : certificate_(root()), server_(certificate_.cert(), certificate_.key()) {
        auto files = compose_publication_files(kIdentity);
        EXPECT_TRUE(files);
        if (files) write_file(script_, (*files)[1].content);
    }
    void SetUp() override { tarnwick::testing::init_repo(repo); }
    ScriptRun run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                  bool full_env = true) {
        platform::SpawnOptions options;
        options.argv = {"python3", script_.string(), "publicar", "--repo", repo.string()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        if (full_env)
            for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
                     {"STELLWORT_URL", server_.url()},
                     {"STELLWORT_TOKEN", "tok-ci"},
                     {"STELLWORT_REPOSITORY", kIdentity.repository},
                     {"STELLWORT_DOMAIN", kIdentity.domain}})
                options.env.set.emplace_back(name, value);
        for (auto& entry : env) options.env.set.push_back(entry);
        auto done = platform::run_and_capture(options);
        EXPECT_TRUE(done);
        return done ? ScriptRun{done->status.as_code(), done->out, done->err} : ScriptRun{-1, "", ""};
    }
    std::string hold(const std::string& path, const std::string& title) {
        return server_.hold({{"title", title},
                             {"domain", kIdentity.domain},
                             {"repository", kIdentity.repository},
                             {"path", path}});
    }

    fs::path repo = work() / "gov";
    fs::path script_ = root() / "publish.py";
    installer::release_testing::TrustedCertificate certificate_;
    peer::StellwortPeer server_;
};

TEST_F(PublishScript, ItsBytesAreTheGoldenOnesAndItsHeaderNamesItsDigest) {
    auto files = compose_publication_files(kIdentity);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].path, ".github/workflows/stellwort-publish.yml");
    EXPECT_EQ((*files)[1].path, ".github/stellwort/publish.py");
    const std::string golden =
        tarnwick::testing::read_file(fs::path(TARNWICK_SOURCE_DIR) / "tests/publishing/golden/publish.py");
    EXPECT_EQ((*files)[1].content, golden);
    EXPECT_TRUE(golden.starts_with(
        "#!/usr/bin/env python3\n# Written by tarnwick (File > Move to stellwort, ADR-101) "
        "from stellwort.py " +
        app::sha256_hex(publish_script_body()) + ". Do not edit.\n"));
    // The program carries the script's own file byte for byte.
    EXPECT_EQ(publish_script_body(), tarnwick::testing::read_file(fs::path(TARNWICK_SOURCE_DIR) /
                                                                  "resources/publishing/publish.py"));
    EXPECT_EQ(compose_publication_files({"o/r\n", "d"}).error().message(), "'\\n'");
}

TEST_F(PublishScript, OnePathTableForTheWorkbenchAndTheScript) {
    const std::vector<std::string> paths{"specs/auth/SPEC-auth-0007.md",
                                         "specs/auth/SPEC-auth-0007-login.md",
                                         "specs/auth/deep/SPEC-auth-12-x.md",
                                         "specs\\auth\\SPEC-AUTH-3.md",
                                         "specs/SPEC-auth-0007.md",
                                         "specs/contracts/SPEC-auth-1.md",
                                         "specs/a/contracts/SPEC-a-2.md",
                                         "specs/auth/SPEC-auth.md",
                                         "specs/auth/SPEC-auth-0000.md",
                                         "specs/auth/SPEC-auth-7a.md",
                                         "specs/auth/README.md",
                                         "specs/auth/SPEC-auth-7.md.md",
                                         "docs/auth/SPEC-auth-7.md",
                                         "specs/auth/SPEC--7.md",
                                         "specs/auth/SPEC-a-\xD9\xA3.md"};
    const fs::path input = root() / "paths.json";
    write_file(input, json(paths).dump());
    auto done = platform::run_and_capture(
        {.argv = {"python3", "-c",
                  "import importlib.util, json, sys\n"
                  "spec = importlib.util.spec_from_file_location('publish', sys.argv[1])\n"
                  "module = importlib.util.module_from_spec(spec); spec.loader.exec_module(module)\n"
                  "print(json.dumps([module.spec_id(p) for p in json.load(open(sys.argv[2], "
                  "encoding='utf-8'))]))\n",
                  script_.string(), input.string()}});
    ASSERT_TRUE(done && done->status.success()) << (done ? done->err : "");
    const auto script_ids = json::parse(done->out);
    ASSERT_EQ(script_ids.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto ours = spec_id_from_path(paths[i]);
        EXPECT_EQ(script_ids[i].is_null() ? std::optional<std::string>() : script_ids[i].get<std::string>(),
                  ours)
            << paths[i];
    }
}

TEST_F(PublishScript, ExitCodesTheDryRunAndTheHashTheWorkbenchComputes) {
    // Without the domain nothing is asked.
    auto incomplete = run({}, {{"STELLWORT_DOMAIN", ""}});
    EXPECT_EQ(incomplete.code, 2);
    EXPECT_EQ(incomplete.err, "falta STELLWORT_DOMAIN en el entorno: no se invoca nada\n");
    EXPECT_TRUE(server_.seen().empty());

    commit_file(repo, "notes.txt", "x\n");
    auto nothing = run({});
    EXPECT_EQ(nothing.code, 0) << nothing.err;
    EXPECT_NE(nothing.out.find("nada               commit="), std::string::npos) << nothing.out;

    const std::string known = "specs/auth/SPEC-auth-0007.md", unknown = "specs/auth/deep/SPEC-auth-0008.md";
    const std::string id = hold(known, "SPEC-auth-0007");
    write_file(repo / known,
               "# Login\n- **CA-1** \xE2\x80\x94 signs in\n  with a password\n- **CA-2** caf\xC3\xA9\n");
    write_file(repo / unknown, "- **CA-1** x\n");
    git_ok(repo, {"add", "-A"});
    git_ok(repo, {"commit", "-q", "-m", "two specifications"});
    const std::string commit = std::string(app::trim_unicode_space(git_ok(repo, {"rev-parse", "HEAD"})));

    auto dry = run({"--dry-run", "--commit", commit});
    EXPECT_EQ(dry.code, 1) << dry.err;
    EXPECT_NE(dry.out.find("registraria        spec=SPEC-auth-0007 commit=" + commit.substr(0, 12)),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("falta              spec=SPEC-auth-0008 path=" + unknown), std::string::npos)
        << dry.out;
    EXPECT_TRUE(server_.posted_versions().empty());

    auto published = run({"--commit", commit, "--json"});
    EXPECT_EQ(published.code, 1) << published.err;
    ASSERT_EQ(server_.posted_versions().size(), 1u);
    const auto posted = server_.posted_versions()[0];
    const auto projected = read_specification_at_commit(repo, commit, known);
    ASSERT_TRUE(projected);
    EXPECT_EQ(posted["commit"], commit);
    EXPECT_EQ(posted["bodyHash"], projected->hash);
    EXPECT_EQ(
        posted["criteria"],
        json::parse(R"([{"id":"CA-1","text":"signs in with a password"},{"id":"CA-2","text":"café"}])"));
    EXPECT_EQ(server_.versions(id), std::vector<std::string>{commit});
    const auto report =
        json::parse(published.out.substr(published.out.rfind('\n', published.out.size() - 2) + 1));
    EXPECT_EQ(report["exit"], 1);
    EXPECT_EQ(report["summary"], json::parse(R"({"falta":1,"principal":1,"registrada":1,"ya-existe":1})"));

    // A deleted specification is told and fails nothing; a stop after no writes ends with 3.
    git_ok(repo, {"rm", "-q", unknown});
    git_ok(repo, {"commit", "-q", "-m", "gone"});
    auto deleted = run({});
    EXPECT_EQ(deleted.code, 0) << deleted.err;
    EXPECT_NE(deleted.out.find("borrada            spec=SPEC-auth-0008 path=" + unknown), std::string::npos);
    write_file(repo / known, "- **CA-1** changed\n");
    git_ok(repo, {"commit", "-q", "-am", "changed"});
    auto stopped = run({}, {{"STELLWORT_MIGRATOR_STOP_AFTER", "0"}});
    EXPECT_EQ(stopped.code, 3);
    EXPECT_EQ(stopped.err, "corte deliberado tras 0 peticiones que escriben\n");
    EXPECT_NE(stopped.out.find("resumen"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::publishing
