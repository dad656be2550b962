// Which build system a root's files name and the commands its build and rebuild run.
#include <gtest/gtest.h>

#include "buildproject/plan.h"
#include "support/temp_home.h"

namespace tarnwick::buildproject {
namespace {

using tarnwick::testing::write_file;

// Works on a root two levels below the temporary folder, so a test can put files at "../" and
// "../../" and still stay inside that folder. root() only computes a path; nothing is there until
// a test writes to it.
class BuildPlans : public ::testing::Test {
protected:
    fs::path root() const { return dir_.path() / "work" / "root"; }
    void touch(const fs::path& relative, std::string_view content = "") {
        write_file(root() / relative, content);
    }
    // Uses EXPECT and value_or because a helper that returns a value cannot use gtest's ASSERT
    // macros. A root without a build tool is therefore reported as a failure, and the test goes on
    // with an empty plan.
    BuildPlan plan(bool rebuild = false) {
        auto made = build_plan(root(), rebuild);
        EXPECT_TRUE(made.has_value());
        return made.value_or(BuildPlan{});
    }
    tarnwick::testing::TempDir dir_;
};

TEST_F(BuildPlans, TheFirstBuildFileOfTheRootItselfDecides) {
    struct Case {
        std::vector<std::string> files;
        std::optional<BuildTool> tool;
    };
    // The two-file rows fix the precedence: pom.xml beats build.gradle, Cargo.toml beats
    // package.json, go.mod beats tsconfig.json. The row with sub/pom.xml shows that subfolders are
    // not searched.
    const std::vector<Case> cases = {
        {{"pom.xml", "build.gradle"}, BuildTool::maven},
        {{"Cargo.toml", "package.json"}, BuildTool::cargo},
        {{"go.mod", "tsconfig.json"}, BuildTool::go},
        {{"settings.gradle.kts"}, BuildTool::gradle},
        {{"package.json"}, BuildTool::typescript},
        {{"sub/pom.xml"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since a file left by an earlier row could win over the ones
        // under test.
        tarnwick::testing::TempDir dir;
        fs::create_directories(dir.path() / "r");
        for (const auto& file : c.files) write_file(dir.path() / "r" / file, "");
        EXPECT_EQ(detect_build_tool(dir.path() / "r"), c.tool) << ::testing::PrintToString(c.files);
    }
    // A build file in the parent is not the root's; a folder of that name is no file.
    touch("../pom.xml");
    fs::create_directories(root() / "pom.xml");
    EXPECT_EQ(detect_build_tool(root()), std::nullopt);
    EXPECT_EQ(build_plan(root(), false), std::nullopt);
    // The folder named pom.xml is still there: it must be passed over and must not end the search
    // before Cargo.toml is seen.
    touch("Cargo.toml");
    EXPECT_EQ(detect_build_tool(root()), BuildTool::cargo);
}

TEST_F(BuildPlans, EachToolsStepsForABuildAndARebuild) {
    touch("Cargo.toml");
    auto cargo = plan(true);
    ASSERT_EQ(cargo.steps.size(), 2u);
    EXPECT_EQ(cargo.steps[0].title, "Clean");
    EXPECT_EQ(step_command_text(cargo.steps[0]), "cargo clean --manifest-path Cargo.toml");
    EXPECT_EQ(cargo.steps[1].title, "Build");
    EXPECT_EQ(step_command_text(cargo.steps[1]),
              "cargo build --all-targets --message-format=json --manifest-path Cargo.toml");
    // Compares whole steps, so the build half of a rebuild has to stay identical to a plain build.
    EXPECT_EQ(cargo.steps[1], plan(false).steps[0]);
    EXPECT_EQ(cargo.steps[0].cwd, root());
    EXPECT_EQ(cargo.steps[0].parser, OutputParser::cargo);

    // One root serves the whole test, so the files left behind matter. Cargo.toml is removed here,
    // but go.mod stays to the end, and the later parts also show that pom.xml and build.gradle win
    // over it.
    fs::remove(root() / "Cargo.toml");
    touch("go.mod");
    EXPECT_EQ(step_command_text(plan(false).steps[0]), "go build ./...");
    // Go has no separate clean step: the -a flag makes the single step rebuild everything, and
    // only the title tells it apart from a build.
    EXPECT_EQ(step_command_text(plan(true).steps[0]), "go build -a ./...");
    EXPECT_EQ(plan(true).steps[0].title, "Rebuild");

    touch("pom.xml");
    EXPECT_EQ(step_command_text(plan(false).steps[0]), "mvn -B -Dstyle.color=never test-compile");
    EXPECT_EQ(step_command_text(plan(true).steps[0]), "mvn -B -Dstyle.color=never clean test-compile");
    touch("mvnw");
    // The step holds the wrapper's full path, while the command text shows just its file name,
    // mvnw.
    EXPECT_EQ(plan(false).steps[0].program, (root() / "mvnw").string());
    EXPECT_EQ(step_command_text(plan(false).steps[0]), "mvnw -B -Dstyle.color=never test-compile");

    fs::remove(root() / "pom.xml");
    touch("build.gradle");
    // Clean and build are goals of one Gradle call, as with Maven, so steps[0] is the whole
    // rebuild; Cargo needs two steps.
    EXPECT_EQ(step_command_text(plan(true).steps[0]), "gradle --console=plain clean classes testClasses");
    touch("../gradlew");
    EXPECT_EQ(plan(false).steps[0].program, "gradle");  // only the root is searched
}

TEST_F(BuildPlans, WrapperNamesOfBothSystems) {
    EXPECT_EQ(wrapper_file_name(BuildTool::maven, ScriptSystem::posix), "mvnw");
    EXPECT_EQ(wrapper_file_name(BuildTool::gradle, ScriptSystem::posix), "gradlew");
    EXPECT_EQ(wrapper_file_name(BuildTool::maven, ScriptSystem::windows), "mvnw.cmd");
    EXPECT_EQ(wrapper_file_name(BuildTool::gradle, ScriptSystem::windows), "gradlew.bat");
    touch("gradlew.bat");
    // The lookup takes the exact name it is given: gradlew.bat exists and is returned with its
    // full path, gradlew does not and the plain program name comes back.
    EXPECT_EQ(wrapper_or_program(root(), "gradlew.bat", "gradle"), (root() / "gradlew.bat").string());
    EXPECT_EQ(wrapper_or_program(root(), "gradlew", "gradle"), "gradle");
}

TEST_F(BuildPlans, TypeScriptRunsTheScriptOrTheNearestCompiler) {
    touch("package.json", R"({"scripts":{"build":"tsc -b"}})");
    // The root's yarn.lock must win over the parent's pnpm-lock.yaml; once it is removed, the
    // parent's file decides.
    touch("yarn.lock");
    touch("../pnpm-lock.yaml");
    auto script = plan(false).steps[0];
    EXPECT_EQ(script.program, "yarn");
    EXPECT_EQ(step_command_text(script), "yarn run build");
    fs::remove(root() / "yarn.lock");
    EXPECT_EQ(plan(false).steps[0].program, "pnpm");  // the nearest folder with a lock file
    touch("package-lock.json");
    touch("pnpm-lock.yaml");
    EXPECT_EQ(plan(false).steps[0].program, "pnpm");  // within one folder, the order decides

    // A build script that is no text, or no JSON at all: the compiler.
    for (const char* text : {R"({"scripts":{"build":3}})", "{not json"}) {
        touch("package.json", text);
        auto compiler = plan(false).steps[0];
        // The lock files are still in place, so a package manager is chosen only when there is a
        // script to run.
        EXPECT_EQ(compiler.program, "tsc") << text;
        EXPECT_EQ(step_command_text(compiler), "tsc --noEmit --pretty false -p .");
    }
    // tsconfig.json wins over a build script; the compiler is found upwards.
    touch("package.json", R"({"scripts":{"build":""}})");
    touch("tsconfig.json", "{}");
    // Two levels above work/root is the temporary folder itself. The expected program below has no
    // ".." in it, so the search has to walk up through real parent paths.
    touch("../../node_modules/.bin/tsc");
    auto found = plan(true);
    EXPECT_EQ(found.tool, BuildTool::typescript);
    EXPECT_EQ(found.steps[0].title, "Rebuild");
    EXPECT_EQ(found.steps[0].program, (dir_.path() / "node_modules/.bin/tsc").string());
    EXPECT_EQ(step_command_text(found.steps[0]), "tsc --noEmit --pretty false -p .");
}

}  // namespace
}  // namespace tarnwick::buildproject
