// What preparing a language server's start costs. First, the preparation of a jdtls start (JDKs
// under a search root, a pinned JDK, a Maven repository with Lombok, a pom.xml) and of a pyright
// start (a virtual environment, mise pins) with the files in the cache: the target is under 50 ms.
// Second, the external-project walk of a 50,000-file git tree (node_modules ignored) beside
// `rg --files` on the same tree: the target is at most 2 times ripgrep's time.
#include <cstdio>
#include <string>
#include <vector>

#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/external_project.h"
#include "measure.h"
#include "scratch.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;
using editor::lsp::LanguageServerConfig;

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    bench::write(file, text);
}

void make_jdk(const fs::path& folder, const std::string& version) {
    put(folder / "release",
        "JAVA_VERSION=\"" + version + "\"\nMODULES=\"java.base jdk.compiler jdk.jdi jdk.unsupported\"\n");
    put(folder / "bin" / "java", "#!/bin/sh\n");
    put(folder / "bin" / "javac", "#!/bin/sh\n");
}

double prepare_ms(const editor::lsp::runtimes::LaunchEnvironment& env, const LanguageServerConfig& spec,
                  const fs::path& program, const fs::path& root) {
    std::vector<double> samples;
    for (int i = 0; i < 30; ++i)
        samples.push_back(bench::time_ms([&] {
            auto launch = editor::lsp::prepare_server_launch(env, {"/usr/bin:/bin", std::nullopt}, spec,
                                                             program, root, true);
            if (launch.spec.name.empty()) std::abort();
        }));
    return bench::median_ms(samples);
}

}  // namespace

int main() {
    bench::Scratch scratch;
    const fs::path d = scratch.path();
    editor::lsp::runtimes::LaunchEnvironment env;
    env.data_folder = d / "data";
    env.home = d / "home";
    env.jdk_search_roots = {d / "jvm"};
    env.install_roots = {d / "mise"};
    for (auto version : {"11.0.21", "17.0.9", "21.0.2", "25.0.1"})
        make_jdk(d / "jvm" / ("jdk-" + std::string(version)), version);
    make_jdk(d / "mise" / "installs" / "java" / "21.0.1", "21.0.1");
    for (auto version : {"18.19.0", "20.11.1", "21.6.0"})
        put(d / "mise" / "installs" / "node" / version / "bin" / "node", "");
    for (auto version : {"1.18.24", "1.18.30", "1.18.32"})
        put(d / "home/.m2/repository/org/projectlombok/lombok" / version /
                ("lombok-" + std::string(version) + ".jar"),
            "PK");
    const fs::path root = d / "work" / "app";
    put(root / "pom.xml",
        "<project><dependencies><dependency><groupId>org.projectlombok</groupId>"
        "<artifactId>lombok</artifactId><version>1.18.30</version></dependency></dependencies></project>");
    put(root / ".tool-versions", "java 21\nnodejs 20\n");
    for (int i = 0; i < 20; ++i) put(root / ("module" + std::to_string(i)) / "pom.xml", "<project/>");
    put(root / ".venv" / "pyvenv.cfg", "home = /usr/bin\n");
    put(root / ".venv" / "bin" / "python", "");

    LanguageServerConfig jdtls;
    jdtls.name = "jdtls";
    LanguageServerConfig pyright;
    pyright.name = "pyright";
    const double java = prepare_ms(env, jdtls, "/usr/bin/jdtls", root);
    const double python = prepare_ms(env, pyright, "/usr/bin/pyright-langserver", root);
    std::printf(
        "preparing a start, files cached: jdtls median %.3f ms, pyright median %.3f ms (target under 50 "
        "ms)\n",
        java, python);

    // 50,000 files in folders of 100, every sixth a script; node_modules ignored by git and skipped.
    const fs::path tree = d / "tree";
    for (int i = 0; i < 50'000; ++i) {
        const std::string name =
            i % 6 == 0 ? "f" + std::to_string(i) + ".ts" : "f" + std::to_string(i) + ".md";
        put(tree / ("dir" + std::to_string(i / 100)) / name, "x");
    }
    for (int i = 0; i < 5'000; ++i)
        put(tree / "node_modules" / ("p" + std::to_string(i / 100)) / "i.js", "x");
    put(tree / ".gitignore", "node_modules/\n");
    bench::git(tree, {"init", "-q"});
    std::vector<double> ours, rg;
    std::size_t listed = 0;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(
            bench::time_ms([&] { listed = editor::lsp::runtimes::external_project_files(tree).size(); }));
        rg.push_back(bench::time_ms([&] {
            auto run = platform::run_and_capture({.argv = {"rg", "--files", tree.string()}}, "");
            if (!run || run->status.as_code() != 0) std::abort();
        }));
    }
    std::printf(
        "walk of 50,000 files (%zu scripts listed): ours median %.1f ms, rg --files median %.1f ms, ratio "
        "%.2f "
        "(target at most 2.00)\n",
        listed, bench::median_ms(ours), bench::median_ms(rg), bench::median_ms(ours) / bench::median_ms(rg));
}
