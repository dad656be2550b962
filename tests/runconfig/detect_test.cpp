/*
 * Checks which run configurations are detected in a project folder, and in which order. Most tests
 * copy a fixture tree into a temporary folder, run the detection there and compare one text line
 * per record, so a changed id, argument, folder, mark or position shows up as a text difference.
 * Others build small trees in place for broken, oversized, linked or unreadable files. The CMake
 * test needs cmake, Ninja and a C compiler, since it reads the reply of a real configure run. The
 * RunConfigDetectParts tests call single parsers directly with tables of input and result.
 */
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

// The path comes from a build-time macro, so the tests do not depend on the folder they are
// started from.
fs::path fixtures() { return fs::path(TARNWICK_SOURCE_DIR) / "tests/runconfig/fixtures"; }

// One line per record: id, kind, command and arguments, then the working folder, the test mark and
// the folder the page groups it under.
std::string describe(const RunConfig& c) {
    // Name, environment, root and the remaining options are left out, so a test that cares about
    // them has to look at the record itself.
    std::string line = c.id + " (" + c.kind + ") = " + c.command;
    for (const auto& arg : c.args) line += " " + arg;
    if (c.cwd) line += " @" + *c.cwd;
    if (c.is_test) line += " [test]";
    if (c.options.folder) line += " {" + *c.options.folder + "}";
    return line;
}

// Keeps the order of the records, which makes each comparison of these lists a check of the order
// too.
std::vector<std::string> described(const std::vector<RunConfig>& configs) {
    std::vector<std::string> out;
    for (const auto& c : configs) out.push_back(describe(c));
    return out;
}

// One fixture folder and the lines it must give, in order. An empty list means that nothing may be
// detected there.
struct DetectCase {
    std::string fixture;
    std::vector<std::string> expected;
};

class RunConfigDetect : public tarnwick::testing::TempHome {
protected:
    // The fixture copied out of the source tree, so a test may change it and links resolve alike.
    fs::path copy_fixture(const std::string& name) {
        // The copy does not overwrite, so a test can copy each fixture just once; a second copy of
        // the same name would throw on the first file that exists.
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
    // Uses EXPECT, so a failing fixture does not hide the results of those after it.
    void expect_cases(const std::vector<DetectCase>& cases) {
        for (const auto& [fixture, expected] : cases) EXPECT_EQ(detect_fixture(fixture), expected) << fixture;
    }
};

// The label inside an id need not be the folder: @m/a runs in packages/a, while packages/b is
// labelled by its path. Members of the pnpm workspace all run through pnpm, whereas plain
// subfolders each have their own manager, here pnpm for api and bun for web. The names test,
// test:unit, jest and vitest get the test mark; pretest and e2e-test do not.
TEST_F(RunConfigDetect, PackageScriptsOfTheRootItsWorkspaceMembersOrItsSubfolders) {
    expect_cases({
        {"npm-workspace",
         {"npm:build (npm) = npm run build", "npm:test (npm) = npm run test [test]",
          "npm:@m/a:dev (npm) = npm run dev @packages/a",
          "npm:@m/a:test:unit (npm) = npm run test:unit @packages/a [test]",
          "npm:packages/b:lint (npm) = npm run lint @packages/b",
          "npm:tools:e2e-test (npm) = npm run e2e-test @tools",
          "npm:tools:pretest (npm) = npm run pretest @tools"}},
        {"pnpm-workspace",
         {"npm:start (npm) = pnpm run start", "npm:old:legacy (npm) = pnpm run legacy @apps/old",
          "npm:one:serve (npm) = pnpm run serve @apps/one",
          "npm:libs/core:test (npm) = pnpm run test @libs/core [test]",
          "npm:libs/core:vitest (npm) = pnpm run vitest @libs/core [test]"}},
        {"npm-subfolders",
         {"npm:api:jest (npm) = pnpm run jest @api [test]", "npm:web:dev (npm) = bun run dev @web"}},
    });
}

// A known declared manager wins, with any version after "@" dropped. Otherwise lock files decide,
// pnpm before yarn, and npm is the fallback.
TEST_F(RunConfigDetect, TheDeclaredManagerThenTheLockFilesChooseWhoRunsTheScripts) {
    struct Case {
        std::string name;
        nlohmann::json package_manager;  // null: not declared
        std::vector<std::string> files;  // a trailing "/" makes a folder
        std::string manager;
    };
    const std::vector<Case> cases{
        {"a declared yarn beats a pnpm lock", "yarn@4.1.0", {"pnpm-lock.yaml"}, "yarn"},
        {"a declaration without a version", "pnpm", {"yarn.lock"}, "pnpm"},
        {"an unknown declared manager goes on to the locks", "deno@1.40", {"bun.lockb"}, "bun"},
        {"a declaration that is no text goes on to the locks", 7, {"yarn.lock"}, "yarn"},
        {"the pnpm lock beats the yarn lock", nullptr, {"yarn.lock", "pnpm-lock.yaml"}, "pnpm"},
        {"bun's text lock", nullptr, {"bun.lock"}, "bun"},
        {"a folder named like a lock does not count", nullptr, {"pnpm-lock.yaml/"}, "npm"},
        {"nothing declared, no lock", nullptr, {}, "npm"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a folder of its own, so that a lock file from one case cannot decide the
        // next.
        const auto folder = root() / ("pm" + std::to_string(++n));
        fs::create_directories(folder);
        // Both arms of the conditional must have the type void, hence the cast on the folder
        // branch.
        for (const auto& file : c.files)
            file.ends_with('/') ? (void)fs::create_directories(folder / file) : write_file(folder / file, "");
        nlohmann::json package = nlohmann::json::object();
        // An undeclared manager leaves the key out altogether instead of storing a null.
        if (!c.package_manager.is_null()) package["packageManager"] = c.package_manager;
        EXPECT_EQ(detect::detect_package_manager(folder, package), c.manager) << c.name;
    }
}

TEST_F(RunConfigDetect, ScriptsBecomeConfigurationsInNameOrderLikeTheDetectionsOwn) {
    // The scripts are written out of order, but a json object keeps its keys sorted, so the
    // records come out as build, dev, test:unit, testing, vitest. The name "testing" starts with
    // "test" and still gets no test mark.
    const nlohmann::json package = {
        {"scripts",
         {{"test:unit", "vitest"}, {"build", "tsc"}, {"dev", "vite"}, {"testing", "x"}, {"vitest", "y"}}}};
    detect::Configs made;
    detect::package_script_run_configs(package, "pnpm", "web", fs::path("web"), made);
    EXPECT_EQ(described(made),
              (std::vector<std::string>{"npm:web:build (npm) = pnpm run build @web",
                                        "npm:web:dev (npm) = pnpm run dev @web",
                                        "npm:web:test:unit (npm) = pnpm run test:unit @web [test]",
                                        "npm:web:testing (npm) = pnpm run testing @web",
                                        "npm:web:vitest (npm) = pnpm run vitest @web [test]"}));
    EXPECT_EQ(made[0].name, "web: pnpm run build");

    // Every other member at its first value, marked as detected.
    RunConfig fresh;
    fresh.id = "npm:web:build";
    fresh.name = "web: pnpm run build";
    fresh.kind = "npm";
    fresh.command = "pnpm";
    fresh.args = {"run", "build"};
    fresh.cwd = "web";
    fresh.detected = true;
    // Comparing the whole record catches a field set by accident, which the text lines would not
    // show.
    EXPECT_EQ(made[0], fresh);
    EXPECT_TRUE(fresh.options.include_system_env);
    EXPECT_EQ(fresh.options.open_tool_window, std::nullopt);

    // Without a label the id loses its middle part and the name its "web: " prefix. Without a
    // folder the working folder stays unset.
    detect::Configs unlabelled;
    detect::package_script_run_configs(package, "yarn", std::nullopt, std::nullopt, unlabelled);
    EXPECT_EQ(unlabelled[0].id, "npm:build");
    EXPECT_EQ(unlabelled[0].name, "yarn run build");
    EXPECT_EQ(unlabelled[0].cwd, std::nullopt);

    // The same package one level down in a tree: the detection makes the same records.
    write_file(root() / "tree" / "web" / "package.json", package.dump());
    write_file(root() / "tree" / "web" / "pnpm-lock.yaml", "");
    auto detected = detect_run_configs(root() / "tree");
    // The root is stamped by detect_run_configs and not by the script helper, so it has to be
    // filled in before the two lists can be equal.
    for (auto& config : made) config.root = (root() / "tree").string();
    EXPECT_EQ(detected, made);

    detect::Configs none;
    // Two bare strings make a JSON array, not an object. Scripts of that shape hold no names to
    // run, so nothing is added.
    detect::package_script_run_configs(nlohmann::json{{"scripts", {"build", "test"}}}, "npm", std::nullopt,
                                       std::nullopt, none);
    EXPECT_TRUE(none.empty());
}

// A configuration file that cannot be parsed yields no records at all. The test mark follows the
// same pattern as for package scripts: test and test:unit have it, testing does not.
TEST_F(RunConfigDetect, DenoTasksOfTheFirstConfigurationFileThatExists) {
    expect_cases({
        {"deno-broken-json", {}},
        {"deno-jsonc",
         {"deno:dev (deno) = deno task dev", "deno:test (deno) = deno task test [test]",
          "deno:test:unit (deno) = deno task test:unit [test]", "deno:testing (deno) = deno task testing"}},
    });
}

// In a workspace each run names its package with -p, while a single package needs no such
// argument. Two packages here have a binary called cli: the first keeps the id cargo:run:cli, and
// the second becomes cargo:run:tools:cli so that both stay listed. A workspace without members
// still offers test and build.
TEST_F(RunConfigDetect, CargoBinariesOfEveryPackageThenTestAndBuild) {
    expect_cases({
        {"cargo-workspace",
         {"cargo:run:app-cli (cargo) = cargo run -p app --bin app-cli",
          "cargo:run:cli (cargo) = cargo run -p cli --bin cli",
          "cargo:run:tools:cli (cargo) = cargo run -p tools --bin cli",
          "cargo:run:gen (cargo) = cargo run -p tools --bin gen",
          "cargo:test (cargo) = cargo test --workspace [test]",
          "cargo:build (cargo) = cargo build --workspace"}},
        {"cargo-empty-workspace",
         {"cargo:test (cargo) = cargo test --workspace [test]",
          "cargo:build (cargo) = cargo build --workspace"}},
        {"cargo-single",
         {"cargo:run:solo (cargo) = cargo run --bin solo", "cargo:run:tool (cargo) = cargo run --bin tool",
          "cargo:test (cargo) = cargo test [test]", "cargo:build (cargo) = cargo build"}},
    });
}

// A module always gets its test record, but a run record only where there is something to run, as
// tools and escApe show. For a command in a subfolder the run names that path, as in ./cmd/api,
// and the working folder stays the module's. The folder "raw dir" contains a blank and must
// survive as one path.
TEST_F(RunConfigDetect, GoModulesOfGoWorkOrOfTheFoldersOneLevelDown) {
    expect_cases({
        {"go-work",
         {"go:run (go) = go run .", "go:test (go) = go test ./... [test]",
          "go:run:api:svc (go) = go run ./cmd/api @svc", "go:test:svc (go) = go test ./... @svc [test]",
          "go:test:raw dir (go) = go test ./... @raw dir [test]",
          "go:test:escApe (go) = go test ./... @escApe [test]"}},
        {"go-modules",
         {"go:run:svc (go) = go run . @svc", "go:test:svc (go) = go test ./... @svc [test]",
          "go:test:tools (go) = go test ./... @tools [test]"}},
        {"go-unterminated", {}},
    });
}

// The launcher found in the project decides the start of each command: uv run, poetry run or a
// program inside the virtual environment. The Windows layout goes through python.exe -m pytest
// instead of a pytest program. Modules are listed in byte order, so Zeta comes before app.
TEST_F(RunConfigDetect, PythonRunsThroughTheProjectToolTheEnvironmentOrTheSystem) {
    expect_cases({
        {"python-uv",
         {"django:runserver (python) = uv run python manage.py runserver",
          "python:module:Zeta (python) = uv run python -m Zeta",
          "python:module:app (python) = uv run python -m app", "pytest (pytest) = uv run pytest [test]",
          "django:test (django-test) = uv run python manage.py test [test]"}},
        {"python-poetry", {"pytest (pytest) = poetry run pytest [test]"}},
        {"python-venv", {"pytest (pytest) = .venv/bin/pytest [test]"}},
        {"python-venv-windows",
         {"django:runserver (python) = venv/Scripts/python.exe manage.py runserver",
          "pytest (pytest) = venv/Scripts/python.exe -m pytest [test]",
          "django:test (django-test) = venv/Scripts/python.exe manage.py test [test]"}},
        {"python-system", {}},
    });
}

// The fixture ruby-rake runs its tools through bundle exec, ruby-gemspec calls rspec directly.
// Among the tasks ci:test and ci:spec count as tests, while ci:units does not. The rspec record
// has no group folder, unlike the Rails and Rake ones.
TEST_F(RunConfigDetect, RubyRailsRakeTasksAndRspec) {
    expect_cases({
        {"ruby-rake",
         {"rails:server (ruby) = ruby bin/rails server {Rails}",
          "rake:db:migrate (rake) = bundle exec rake db:migrate {Rake}",
          "rake:default (rake) = bundle exec rake default {Rake}",
          "rake:ci:units (rake) = bundle exec rake ci:units {Rake}",
          "rake:ci:test (rake) = bundle exec rake ci:test [test] {Rake}",
          "rake:ci:spec (rake) = bundle exec rake ci:spec [test] {Rake}",
          "rake:ci:x (rake) = bundle exec rake ci:x {Rake}",
          "rake:ci:build (rake) = bundle exec rake ci:build {Rake}",
          "rspec (rspec) = bundle exec rspec [test]"}},
        {"ruby-gemspec", {"rspec (rspec) = rspec [test]"}},
    });
}

// Targets and recipes are not sorted: make lists all, build, test, check, deps. Here "check" gets
// the test mark as well as "test".
TEST_F(RunConfigDetect, MakeTargetsAndJustRecipes) {
    expect_cases({
        {"make",
         {"make:all (make) = make all", "make:build (make) = make build",
          "make:test (make) = make test [test]", "make:check (make) = make check [test]",
          "make:deps (make) = make deps"}},
        {"just",
         {"just:build (just) = just build", "just:quiet (just) = just quiet",
          "just:test (just) = just test [test]", "just:deploy (just) = just deploy",
          "just:ci (just) = just ci"}},
    });
}

// The path argument stays "." for a project one level down, because the working folder already
// points there.
TEST_F(RunConfigDetect, GodotProjectsAtTheRootAndOneLevelDown) {
    expect_cases({
        {"godot",
         {"godot:project (godot) = godot --path .", "godot:project:game (godot) = godot --path . @game",
          "godot:project:tools (godot) = godot --path . @tools"}},
    });
}

// The order is npm, Cargo, Go, then make. The packages in web/one and web/two share the label
// site, so a script name present in both would give the same id twice; the one found first is
// kept, and web/two contributes just its build script.
TEST_F(RunConfigDetect, AMonorepoListsEveryDetectorInOrderAndTheFirstOfAnIdStays) {
    EXPECT_EQ(detect_fixture("monorepo"),
              (std::vector<std::string>{
                  "npm:lint (npm) = npm run lint", "npm:site:dev (npm) = npm run dev @web/one",
                  "npm:site:test (npm) = npm run test @web/one [test]",
                  "npm:site:build (npm) = npm run build @web/two",
                  "cargo:run:server (cargo) = cargo run -p server --bin server",
                  "cargo:test (cargo) = cargo test --workspace [test]",
                  "cargo:build (cargo) = cargo build --workspace",
                  "go:run:services/gate (go) = go run . @services/gate",
                  "go:test:services/gate (go) = go test ./... @services/gate [test]",
                  "make:dev (make) = make dev", "make:test (make) = make test [test]"}));
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(detect_run_configs(root() / "nothing-here").empty());
}

// Covers a generator with a single configuration and one with several, then a reply that belongs
// to another tree, a reply that points outside its folder, and a project not yet configured.
TEST_F(RunConfigDetect, CMakeTargetsComeFromTheReplyOfARealConfigure) {
    const auto project = root() / "cm";
    write_file(project / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\nproject(demo C)\nadd_executable(app main.c)\n"
               "add_library(util STATIC util.c)\n");
    write_file(project / "main.c", "int main(void) { return 0; }\n");
    write_file(project / "util.c", "int util(void) { return 1; }\n");
    for (const auto& [folder, generator] : {std::pair{"build", "Ninja"}, {"multi", "Ninja Multi-Config"}}) {
        // CMake writes a codemodel reply only if this empty query file is there before it
        // configures. Created later, it would leave the detection without targets.
        write_file(project / folder / ".cmake/api/v1/query/codemodel-v2", "");
        const std::string command = "cmake -S '" + project.string() + "' -B '" + (project / folder).string() +
                                    "' -G '" + generator + "' > '" + (root() / "cmake.log").string() +
                                    "' 2>&1";
        // Later expectations make no sense without both replies, so a failed configure stops the
        // test and shows the log.
        ASSERT_EQ(std::system(command.c_str()), 0) << read_file(root() / "cmake.log");
    }
    const auto configs = detect_run_configs(project);
    const auto app = (project / "build" / "app").string();
    const auto multi = project / "multi";
    // A single-configuration folder has no configuration name, hence the two colons in
    // cmake:build::app. The multi folder gives a build and a run record for each of Debug, Release
    // and RelWithDebInfo. That makes 3 + 2 records for build and 3 + 6 for multi, 14 together. The
    // static library util gives none, as it cannot be run.
    EXPECT_EQ(described(configs),
              (std::vector<std::string>{
                  "cmake:build:configure (cmake) = cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                  "cmake:build:build (cmake) = cmake --build build --config Debug",
                  "cmake:build:test (cmake) = ctest --test-dir build -C Debug --output-on-failure",
                  "cmake:build::app:build (cmake) = cmake --build build --target app",
                  "cmake:build::app (native) = " + app,
                  "cmake:multi:configure (cmake) = cmake -S . -B multi -DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                  "cmake:multi:build (cmake) = cmake --build multi --config Debug",
                  "cmake:multi:test (cmake) = ctest --test-dir multi -C Debug --output-on-failure",
                  "cmake:multi:Debug:app:build (cmake) = cmake --build multi --target app --config Debug",
                  "cmake:multi:Debug:app (native) = " + (multi / "Debug/app").string(),
                  "cmake:multi:Release:app:build (cmake) = cmake --build multi --target app --config Release",
                  "cmake:multi:Release:app (native) = " + (multi / "Release/app").string(),
                  "cmake:multi:RelWithDebInfo:app:build (cmake) = cmake --build multi --target app --config "
                  "RelWithDebInfo",
                  "cmake:multi:RelWithDebInfo:app (native) = " + (multi / "RelWithDebInfo/app").string()}));
    ASSERT_EQ(configs.size(), 14u);
    // The blank before the bracket stands where a configuration name would follow the folder.
    EXPECT_EQ(configs[3].name, "Build app (build )");
    EXPECT_EQ(configs[4].name, "app (build )");
    // Running the program first runs the record that builds it; the task refers to that record by
    // id, so the two ids have to change together.
    EXPECT_EQ(configs[4].options.before_launch,
              (std::vector<BeforeLaunchTask>{{BeforeLaunchKind::run, "cmake:build::app:build"}}));
    // The source root is recorded both as given and with links resolved. The two differ when the
    // temporary folder is itself reached through a link, so the test must not assume they are
    // equal.
    const auto canonical = fs::canonical(project).string();
    EXPECT_EQ(configs[4].options.params,
              (std::map<std::string, std::string>{{"cmakeCanonicalSourceRoot", canonical},
                                                  {"cmakeSourceRoot", project.string()},
                                                  {"cmakeSources", canonical + "/main.c"}}));
    EXPECT_EQ(configs[0].options.params, (std::map<std::string, std::string>{{"buildDir", "build"}}));
    // A folder that is already configured can be built at once, in contrast to the bare project at
    // the end of this test.
    EXPECT_TRUE(configs[1].options.before_launch.empty());
    EXPECT_EQ(configs[2].options.before_launch,
              (std::vector<BeforeLaunchTask>{{BeforeLaunchKind::run, "cmake:build:build"}}));

    // The same build folder under another source tree: its reply is not this root's.
    const auto other = root() / "other";
    write_file(other / "CMakeLists.txt", "project(other C)\n");
    // The copied reply still names cm as its source tree, so app must not be offered here. The
    // three records for the folder as a whole do not depend on targets and stay.
    fs::copy(project / "build", other / "build", fs::copy_options::recursive);
    EXPECT_EQ(described(detect_run_configs(other)),
              (std::vector<std::string>{
                  "cmake:build:configure (cmake) = cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                  "cmake:build:build (cmake) = cmake --build build --config Debug",
                  "cmake:build:test (cmake) = ctest --test-dir build -C Debug --output-on-failure"}));

    // A newer index whose codemodel names a file outside the reply folder: no targets from it.
    write_file(project / "build/.cmake/api/v1/reply/index-9999-12-31T00-00-00-0000.json",
               R"({"objects":[{"kind":"codemodel","version":{"major":2},"jsonFile":"../codemodel.json"}]})");
    // A valid codemodel is put exactly where the index points. The targets are then refused
    // because of the place of the file, not because it is absent.
    fs::copy_file(
        project / "build/.cmake/api/v1/reply" /
            [&] {
                // The file name ends in a hash that differs between runs, so it has to be searched
                // for. If none is found, the name "missing" makes the copy throw.
                for (const auto& entry : fs::directory_iterator(project / "build/.cmake/api/v1/reply"))
                    if (entry.path().filename().string().starts_with("codemodel-v2"))
                        return entry.path().filename();
                return fs::path("missing");
            }(),
        project / "build/.cmake/api/v1/codemodel.json");
    const auto refused = described(detect_run_configs(project));
    // The two app records of the build folder are gone, 14 - 2 = 12, so the first record of multi
    // moves up to index 3.
    ASSERT_EQ(refused.size(), 12u);
    EXPECT_EQ(refused[3],
              "cmake:multi:configure (cmake) = cmake -S . -B multi -DCMAKE_EXPORT_COMPILE_COMMANDS=ON");

    // No build folder yet: the default one, configured first.
    const auto bare = root() / "bare";
    write_file(bare / "CMakeLists.txt", "project(bare C)\n");
    const auto fresh = detect_run_configs(bare);
    ASSERT_EQ(fresh.size(), 3u);
    // With no cache to read a build type from, the configure command has to state one itself.
    EXPECT_EQ(fresh[0].args.back(), "-DCMAKE_BUILD_TYPE=Debug");
    // The folder does not exist yet, so building must run the configure record first.
    EXPECT_EQ(fresh[1].options.before_launch,
              (std::vector<BeforeLaunchTask>{{BeforeLaunchKind::run, "cmake:build:configure"}}));
}

TEST_F(RunConfigDetect, BadInputIsSkippedAndNothingElseIsLost) {
    // A package.json that is an array is a package without scripts: the subfolders are not scanned.
    const auto array = root() / "array";
    write_file(array / "package.json", "[1, 2]");
    // This script must not appear: the array above still counts as a package, which keeps the
    // subfolders from being searched.
    write_file(array / "sub/package.json", R"({"scripts":{"dev":"d"}})");
    write_file(array / "Makefile", "all:\n");
    EXPECT_EQ(described(detect_run_configs(array)), (std::vector<std::string>{"make:all (make) = make all"}));

    // A member folder that links out of the root, and a Cargo.toml that is no UTF-8.
    const auto linked = root() / "linked";
    write_file(linked / "package.json", R"({"workspaces":["packages/*"],"scripts":{"a":"a"}})");
    write_file(linked / "packages/real/package.json", R"({"scripts":{"b":"b"}})");
    write_file(root() / "outside/package.json", R"({"name":"out","scripts":{"c":"c"}})");
    fs::create_directory_symlink(root() / "outside", linked / "packages/link");
    write_file(linked / "Cargo.toml", "[package]\nname = \"x\xff\"\n");
    write_file(linked / "src/main.rs", "fn main() {}\n");
    write_file(linked / "justfile", "x:\n");
    EXPECT_EQ(described(detect_run_configs(linked)),
              (std::vector<std::string>{"npm:a (npm) = npm run a",
                                        "npm:packages/real:b (npm) = npm run b @packages/real",
                                        "just:x (just) = just x"}));

    // A Rakefile that is no UTF-8 gives no tasks; Rails and RSpec are still there.
    const auto ruby = root() / "ruby";
    write_file(ruby / "Rakefile", "task :a\xff\n");
    write_file(ruby / "bin/rails", "");
    fs::create_directories(ruby / "spec");
    EXPECT_EQ(described(detect_run_configs(ruby)),
              (std::vector<std::string>{"rails:server (ruby) = ruby bin/rails server {Rails}",
                                        "rspec (rspec) = rspec [test]"}));

    // A package.json past the stored-file limit counts as absent.
    const auto big = root() / "big";
    // The padding alone is 17 << 20 = 17,825,792 bytes. As the file counts as absent, the
    // subfolders are searched, unlike in the array case above.
    write_file(big / "package.json",
               R"({"scripts":{"big":"b"},"pad":")" + std::string(17u << 20, 'x') + R"("})");
    write_file(big / "sub/package.json", R"({"scripts":{"dev":"d"}})");
    EXPECT_EQ(described(detect_run_configs(big)),
              (std::vector<std::string>{"npm:sub:dev (npm) = npm run dev @sub"}));
}

// Files the detecting user may not read, with privileges dropped when the test runs as root.
TEST_F(RunConfigDetect, UnreadableFilesCountAsAbsent) {
    const auto project = root() / "locked";
    write_file(project / "package.json", R"({"scripts":{"hidden":"h"}})");
    write_file(project / "sub/package.json", R"({"scripts":{"dev":"d"}})");
    write_file(project / "Makefile", "all:\n");
    write_file(project / "justfile", "x:\n");
    fs::permissions(project / "package.json", fs::perms::none);
    fs::permissions(project / "Makefile", fs::perms::none);
    // The other user has to be able to pass through the temporary folder; otherwise the whole
    // project would be out of reach, not just the two locked files.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The locked package.json counts as absent, so the script in sub is found instead. The locked
    // Makefile costs just its own records.
    const std::vector<std::string> expected = {"npm:sub:dev (npm) = npm run dev @sub",
                                               "just:x (just) = just x"};
    // Permission bits do not stop root, so the direct check has a meaning only for an ordinary
    // user.
    if (::geteuid() != 0) {
        EXPECT_EQ(described(detect_run_configs(project)), expected);
        return;
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Giving up root cannot be undone within a process. A child does it, so that the test itself
    // keeps the rights it needs for the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The group has to change first: once the user id is no longer root, setgid would be
        // refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string text;
        // Expectations that fail in the child would not reach the parent's test result, so the
        // lines are sent through the pipe and compared there.
        for (const auto& line : described(detect_run_configs(project))) text += line + "\n";
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // The read returns 0 once all write ends are closed. The parent must therefore have closed its
    // own copy, or this loop would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 2 means the privileges could not be dropped, 3 that the lines were not written in
    // full.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, expected[0] + "\n" + expected[1] + "\n");
}

TEST_F(RunConfigDetect, DetectionStartsNoTool) {
    const auto bin = root() / "bin";
    const auto ran = root() / "ran";
    for (const char* tool : {"cargo", "go", "cmake", "npm"}) {
        write_file(bin / tool, "#!/bin/sh\necho " + std::string(tool) + " >> '" + ran.string() + "'\n");
        fs::permissions(bin / tool, fs::perms::owner_all);
    }
    tarnwick::testing::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    // The stand-ins answer when asked, so a run would have left its mark.
    ASSERT_EQ(std::system("cargo && go"), 0);
    ASSERT_EQ(read_file(ran), "cargo\ngo\n");
    // With the trial's marks removed, a file found at the end can only come from the detection.
    fs::remove(ran);
    const auto project = copy_fixture("monorepo");
    // The fixture already has npm, Cargo and Go projects; this file gives the CMake detection
    // something to look at as well.
    write_file(project / "CMakeLists.txt", "project(m C)\n");
    EXPECT_FALSE(detect_run_configs(project).empty());
    EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
}

// The text that follows the task keyword, and the name read from it, or nullopt when it has no
// usable name.
struct RakeNameCase {
    std::string text;
    std::optional<std::string> name;
};

// A name is a symbol, a quoted string or a hash key: ":build => [:compile]" gives build, and
// "default: :test" gives default. Quotes allow colons, as in db:seed. A bare word, a lone colon
// and an empty string are no names, while letters beyond ASCII are accepted.
TEST(RunConfigDetectParts, RakeTaskNames) {
    const std::vector<RakeNameCase> cases = {
        {" :build => [:compile]", "build"},
        {"'db:seed' do", "db:seed"},
        {"\"build\")", "build"},
        {"default: :test", "default"},
        {"build do", std::nullopt},
        {":", std::nullopt},
        {"build", std::nullopt},
        {"''", std::nullopt},
        {":héllo_1 do", "héllo_1"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(detect::parse_rake_task_name(text), name) << text;
}

TEST(RunConfigDetectParts, GoWorkUsePaths) {
    using Paths = std::optional<std::vector<std::string>>;
    const std::vector<std::pair<std::string, Paths>> cases = {
        {"use \"caf\\u00e9\" // x\nuse \"\\101\\x42\\U0001F600\"\n", Paths({"café", "AB\xF0\x9F\x98\x80"})},
        {"use `a\nb`\nuse ( x\n y )\nuse ./x\n", Paths({"a\nb", "x", "y", "./x"})},
        {"use ( a b\n", Paths(std::vector<std::string>{})},
        {"go 1.22 use x\n  use y\n", Paths({"y"})},
        {"use \"a\\q\"\n", std::nullopt},
        {"use \"a\nb\"\n", std::nullopt},
        {"use \"\\xff\"\n", std::nullopt},
        {"use \"\\uD800\"\n", std::nullopt},
        {"use `open\n", std::nullopt},
    };
    for (const auto& [text, paths] : cases) EXPECT_EQ(detect::go_work_use_paths(text), paths) << text;
}

// Debug wins wherever it stands in the list; otherwise the first entry that is not empty is taken,
// so ";RelWithDebInfo;Release" gives RelWithDebInfo. The first matching line decides: when it is
// empty the answer is Debug, even though a second line says Release. Case is kept as written, and
// a trailing carriage return is no part of the value.
TEST(RunConfigDetectParts, CMakeBuildTypes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CMAKE_CONFIGURATION_TYPES:STRING=Release;Debug\n", "Debug"},
        {"X=1\r\nCMAKE_CONFIGURATION_TYPES:STRING=;RelWithDebInfo;Release\r\n", "RelWithDebInfo"},
        {"CMAKE_CONFIGURATION_TYPES:STRING=debug\n", "debug"},
        {"CMAKE_CONFIGURATION_TYPES:STRING=\nCMAKE_CONFIGURATION_TYPES:STRING=Release\n", "Debug"},
        {"", "Debug"},
    };
    for (const auto& [cache, type] : cases) EXPECT_EQ(detect::cmake_build_type(cache), type) << cache;
}

TEST(RunConfigDetectParts, DenoCleaningAndStrictJson) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"a\": \"x//y\", // c\n\"b\": 1 /* d */}", "{\"a\": \"x//y\", \n\"b\": 1 }"},
        {"{\"a\": \"q\\\"//r\",\n}", "{\"a\": \"q\\\"//r\"\n}"},
        {"[1, /*/ */ 2,\u00a0]", "[1,  2\u00a0]"},
        {"[1] /* open", "[1] "},
        {"[1,] // end", "[1] "},
        {"a/b,", "a/b,"},
    };
    // Comments go first, because one may stand between a comma and the closing bracket and would
    // hide that the comma is trailing.
    for (const auto& [text, clean] : cases)
        EXPECT_EQ(detect::strip_trailing_commas(detect::strip_json_comments(text)), clean) << text;
    // The strict parser does no cleaning of its own: a byte order mark, a comment or a trailing
    // comma makes it fail. Blanks around the value are fine.
    EXPECT_FALSE(detect::parse_strict_json("\xEF\xBB\xBF{}"));
    EXPECT_FALSE(detect::parse_strict_json("{} // c"));
    EXPECT_FALSE(detect::parse_strict_json("[1,]"));
    EXPECT_EQ(detect::parse_strict_json(" {\"a\": [1]}\n"), (nlohmann::json{{"a", {1}}}));
}

TEST_F(RunConfigDetect, MemberPatterns) {
    const auto r = root() / "members";
    // All of these folders hold the marker file, including a/.git and a/target, so leaving those
    // two out is a choice of the expansion. The folder a/z created below has no marker.
    for (const char* folder : {"a/x", "a/y", "a/.git", "a/target", "b", "c"})
        write_file(r / folder / "Cargo.toml", "");
    fs::create_directories(r / "a/z");
    const auto names = [&](const std::vector<std::string>& patterns) {
        std::vector<std::string> out;
        for (const auto& folder : detect::expand_member_patterns(r, patterns, "Cargo.toml"))
            out.push_back(detect::relative_to(r, folder).string());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names({" ./a/* ", "a/**", "././b/", "a/x", "c"}), (Names{"a/x", "a/y", "b", "c"}));
    // None of these gives a folder: an exclusion, a star as the whole pattern or before the last
    // part, a folder without the marker, one that does not exist, and an empty pattern.
    EXPECT_EQ(names({"!b", "*", "a*/x", "*/x", "a/z", "nope", ""}), Names{});
}

}  // namespace
}  // namespace tarnwick::runconfig
