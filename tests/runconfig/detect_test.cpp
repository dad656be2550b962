#include "runconfig/detect.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "runconfig/detect_parts.h"
#include "support/temp_home.h"

namespace tarnwick::runconfig {
namespace {

using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

fs::path fixtures() { return fs::path(TARNWICK_SOURCE_DIR) / "tests/runconfig/fixtures"; }

// One line per record: id, kind, command and arguments, then the working folder, the test mark and
// the folder the page groups it under.
std::string describe(const RunConfig& c) {
    std::string line = c.id + " (" + c.kind + ") = " + c.command;
    for (const auto& arg : c.args) line += " " + arg;
    if (c.cwd) line += " @" + *c.cwd;
    if (c.is_test) line += " [test]";
    if (c.options.folder) line += " {" + *c.options.folder + "}";
    return line;
}

std::vector<std::string> described(const std::vector<RunConfig>& configs) {
    std::vector<std::string> out;
    for (const auto& c : configs) out.push_back(describe(c));
    return out;
}

struct DetectCase {
    std::string fixture;
    std::vector<std::string> expected;
};

class RunConfigDetect : public tarnwick::testing::TempHome {
protected:
    // The fixture copied out of the source tree, so a test may change it and links resolve alike.
    fs::path copy_fixture(const std::string& name) {
        const auto target = root() / name;
        fs::copy(fixtures() / name, target, fs::copy_options::recursive);
        return target;
    }
    // Detection on the copy; every record detected and stamped with the root.
    std::vector<std::string> detect_fixture(const std::string& name) {
        const auto root_path = copy_fixture(name);
        const auto configs = detect_run_configs(root_path);
        for (const auto& c : configs) {
            EXPECT_TRUE(c.detected) << c.id;
            EXPECT_EQ(c.root, root_path.string()) << c.id;
        }
        return described(configs);
    }
    void expect_cases(const std::vector<DetectCase>& cases) {
        for (const auto& [fixture, expected] : cases) EXPECT_EQ(detect_fixture(fixture), expected) << fixture;
    }
};

TEST_F(RunConfigDetect, PackageScriptsOfTheRootItsWorkspaceMembersOrItsSubfolders) {
    expect_cases({
        {"npm-workspace",
         {"npm:build (npm) = npm run build", "npm:test (npm) = npm run test [test]",
          "npm:@m/a:dev (npm) = npm run dev @packages/a", "npm:@m/a:test:unit (npm) = npm run test:unit @packages/a [test]",
          "npm:packages/b:lint (npm) = npm run lint @packages/b", "npm:tools:e2e-test (npm) = npm run e2e-test @tools",
          "npm:tools:pretest (npm) = npm run pretest @tools"}},
        {"pnpm-workspace",
         {"npm:start (npm) = pnpm run start", "npm:old:legacy (npm) = pnpm run legacy @apps/old",
          "npm:one:serve (npm) = pnpm run serve @apps/one", "npm:libs/core:test (npm) = pnpm run test @libs/core [test]",
          "npm:libs/core:vitest (npm) = pnpm run vitest @libs/core [test]"}},
        {"npm-subfolders", {"npm:api:jest (npm) = pnpm run jest @api [test]", "npm:web:dev (npm) = bun run dev @web"}},
    });
}

TEST_F(RunConfigDetect, DenoTasksOfTheFirstConfigurationFileThatExists) {
    expect_cases({
        {"deno-broken-json", {}},
        {"deno-jsonc",
         {"deno:dev (deno) = deno task dev", "deno:test (deno) = deno task test [test]",
          "deno:test:unit (deno) = deno task test:unit [test]", "deno:testing (deno) = deno task testing"}},
    });
}

TEST_F(RunConfigDetect, CargoBinariesOfEveryPackageThenTestAndBuild) {
    expect_cases({
        {"cargo-workspace",
         {"cargo:run:app-cli (cargo) = cargo run -p app --bin app-cli",
          "cargo:run:cli (cargo) = cargo run -p cli --bin cli", "cargo:run:tools:cli (cargo) = cargo run -p tools --bin cli",
          "cargo:run:gen (cargo) = cargo run -p tools --bin gen", "cargo:test (cargo) = cargo test --workspace [test]",
          "cargo:build (cargo) = cargo build --workspace"}},
        {"cargo-single",
         {"cargo:run:solo (cargo) = cargo run --bin solo", "cargo:run:tool (cargo) = cargo run --bin tool",
          "cargo:test (cargo) = cargo test [test]", "cargo:build (cargo) = cargo build"}},
    });
}

TEST_F(RunConfigDetect, GoModulesOfGoWorkOrOfTheFoldersOneLevelDown) {
    expect_cases({
        {"go-work",
         {"go:run (go) = go run .", "go:test (go) = go test ./... [test]",
          "go:run:api:svc (go) = go run ./cmd/api @svc", "go:test:svc (go) = go test ./... @svc [test]",
          "go:test:raw dir (go) = go test ./... @raw dir [test]", "go:test:escApe (go) = go test ./... @escApe [test]"}},
        {"go-modules",
         {"go:run:svc (go) = go run . @svc", "go:test:svc (go) = go test ./... @svc [test]",
          "go:test:tools (go) = go test ./... @tools [test]"}},
        {"go-unterminated", {}},
    });
}

TEST_F(RunConfigDetect, PythonRunsThroughTheProjectToolTheEnvironmentOrTheSystem) {
    expect_cases({
        {"python-uv",
         {"django:runserver (python) = uv run python manage.py runserver",
          "python:module:Zeta (python) = uv run python -m Zeta", "python:module:app (python) = uv run python -m app",
          "pytest (pytest) = uv run pytest [test]", "django:test (django-test) = uv run python manage.py test [test]"}},
        {"python-poetry", {"pytest (pytest) = poetry run pytest [test]"}},
        {"python-venv", {"pytest (pytest) = .venv/bin/pytest [test]"}},
        {"python-venv-windows",
         {"django:runserver (python) = venv/Scripts/python.exe manage.py runserver",
          "pytest (pytest) = venv/Scripts/python.exe -m pytest [test]",
          "django:test (django-test) = venv/Scripts/python.exe manage.py test [test]"}},
        {"python-system", {}},
    });
}

TEST_F(RunConfigDetect, RubyRailsRakeTasksAndRspec) {
    expect_cases({
        {"ruby-rake",
         {"rails:server (ruby) = ruby bin/rails server {Rails}", "rake:db:migrate (rake) = bundle exec rake db:migrate {Rake}",
          "rake:default (rake) = bundle exec rake default {Rake}",
          "rake:ci:units (rake) = bundle exec rake ci:units {Rake}",
          "rake:ci:test (rake) = bundle exec rake ci:test [test] {Rake}",
          "rake:ci:spec (rake) = bundle exec rake ci:spec [test] {Rake}",
          "rake:ci:x (rake) = bundle exec rake ci:x {Rake}", "rake:ci:build (rake) = bundle exec rake ci:build {Rake}",
          "rspec (rspec) = bundle exec rspec [test]"}},
        {"ruby-gemspec", {"rspec (rspec) = rspec [test]"}},
    });
}

TEST_F(RunConfigDetect, MakeTargetsAndJustRecipes) {
    expect_cases({
        {"make",
         {"make:all (make) = make all", "make:build (make) = make build", "make:test (make) = make test [test]",
          "make:check (make) = make check [test]", "make:deps (make) = make deps"}},
        {"just",
         {"just:build (just) = just build", "just:quiet (just) = just quiet", "just:test (just) = just test [test]",
          "just:deploy (just) = just deploy", "just:ci (just) = just ci"}},
    });
}

TEST_F(RunConfigDetect, GodotProjectsAtTheRootAndOneLevelDown) {
    expect_cases({
        {"godot",
         {"godot:project (godot) = godot --path .", "godot:project:game (godot) = godot --path . @game",
          "godot:project:tools (godot) = godot --path . @tools"}},
    });
}

TEST_F(RunConfigDetect, AMonorepoListsEveryDetectorInOrderAndTheFirstOfAnIdStays) {
    EXPECT_EQ(detect_fixture("monorepo"),
              (std::vector<std::string>{
                  "npm:lint (npm) = npm run lint", "npm:site:dev (npm) = npm run dev @web/one",
                  "npm:site:test (npm) = npm run test @web/one [test]", "npm:site:build (npm) = npm run build @web/two",
                  "cargo:run:server (cargo) = cargo run -p server --bin server",
                  "cargo:test (cargo) = cargo test --workspace [test]", "cargo:build (cargo) = cargo build --workspace",
                  "go:run:services/gate (go) = go run . @services/gate",
                  "go:test:services/gate (go) = go test ./... @services/gate [test]", "make:dev (make) = make dev",
                  "make:test (make) = make test [test]"}));
    EXPECT_TRUE(detect_run_configs(root() / "nothing-here").empty());
}

}  // namespace
}  // namespace tarnwick::runconfig
