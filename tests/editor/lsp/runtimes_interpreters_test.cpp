// The project's interpreters and runtimes in a server's environment, over virtual environments and
// mise install folders laid out as their tools leave them.
#include <gtest/gtest.h>

#include "editor/lsp/runtimes/interpreters.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp::runtimes {
namespace {

using nlohmann::json;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// With interpreter false the folder has its pyvenv.cfg but no bin/python.
fs::path make_venv(const fs::path& folder, bool interpreter = true) {
    write_file(folder / "pyvenv.cfg", "home = /usr/bin\n");
    if (interpreter) write_file(folder / "bin" / "python", "#!/bin/sh\n");
    return folder;
}

// A project folder and a mise folder side by side in one temporary folder. dir has to be declared
// first, because root and mise are built from its path.
struct Project {
    TempDir dir;
    fs::path root = dir.path() / "app";
    fs::path mise = dir.path() / "mise";
    LaunchEnvironment env;
    Project() {
        fs::create_directories(root);
        // The test's mise folder is the sole install root, so a lookup there finds just what the
        // test wrote.
        env.install_roots = {mise};
    }
    // Works on a copy and returns it, so the caller's spec stays as it was. The notes are dropped
    // here, which is why the untrusted case calls prepare_server_environment itself.
    LanguageServerConfig prepare(LanguageServerConfig spec, bool trusted = true) {
        prepare_server_environment(env, spec, root, trusted);
        return spec;
    }
    static LanguageServerConfig named(std::string name) {
        LanguageServerConfig spec;
        spec.name = std::move(name);
        return spec;
    }
};

TEST(RuntimeInterpreters, VirtualEnvironments) {
    Project p;
    make_venv(p.root / "venv");
    make_venv(p.root / ".venv");
    make_venv(p.dir.path() / ".venv");  // in the parent: never found
    // Both folders are complete at this point and .venv wins over venv. The entry had no PATH, so
    // PATH becomes the bin folder alone, with no colon after it.
    auto ruff = p.prepare(Project::named("ruff"));
    EXPECT_EQ(ruff.env["VIRTUAL_ENV"], (p.root / ".venv").string());
    EXPECT_EQ(ruff.env["PATH"], (p.root / ".venv" / "bin").string());
    EXPECT_EQ(ruff.initialization_options, std::nullopt);

    // A .venv without its interpreter is passed over for venv.
    fs::remove(p.root / ".venv" / "bin" / "python");
    auto pyright = Project::named("pyright");
    // Text can't hold the pythonPath key, so the options are replaced by an object that does.
    pyright.initialization_options = json("text");
    // The entry's own PATH stays, behind the environment: /a:/b becomes the venv's bin folder
    // followed by :/a:/b.
    pyright.env["PATH"] = "/a:/b";
    pyright = p.prepare(pyright);
    EXPECT_EQ(pyright.env["VIRTUAL_ENV"], (p.root / "venv").string());
    EXPECT_EQ(pyright.env["PATH"], (p.root / "venv" / "bin").string() + ":/a:/b");
    EXPECT_EQ(*pyright.initialization_options,
              (json{{"python", {{"pythonPath", (p.root / "venv" / "bin" / "python").string()}}}}));

    // Settings that already name the interpreter keep the options; VIRTUAL_ENV of the entry stands.
    auto based = Project::named("basedpyright");
    // The key counts even with a null value, so no initialization options are added.
    based.settings = json{{"python", {{"pythonPath", nullptr}}}};
    based.env["VIRTUAL_ENV"] = "/elsewhere";
    based = p.prepare(based);
    EXPECT_EQ(based.initialization_options, std::nullopt);
    EXPECT_EQ(based.env["VIRTUAL_ENV"], "/elsewhere");
    // When the entry sets VIRTUAL_ENV itself, the project's environment isn't put on PATH either.
    EXPECT_FALSE(based.env.contains("PATH"));

    // Not trusted: nothing of the project, and it is said why.
    auto untrusted = Project::named("ty");
    // .venv lost its interpreter above, so the single note names venv, the folder a trusted
    // project would have used.
    const auto notes = prepare_server_environment(p.env, untrusted, p.root, false);
    EXPECT_TRUE(untrusted.env.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find((p.root / "venv").string()), std::string::npos);
}

TEST(RuntimeInterpreters, PinnedPythonGoAndNode) {
    Project p;
    write_file(p.mise / "installs" / "python" / "3.12.1" / "bin" / "python", "");
    write_file(p.mise / "installs" / "go" / "1.22.0" / "go" / "bin" / "go", "");
    write_file(p.mise / "installs" / "node" / "20.11.1" / "bin" / "node", "");
    // A pin may be the beginning of a version: 3.12 finds 3.12.1, 1.22 finds 1.22.0 and 20 finds
    // 20.11.1.
    write_file(p.root / "mise.toml", "[tools]\npython = \"3.12\"\ngo = \"1.22\"\nnode = \"20\"\n");
    const fs::path node_bin = p.mise / "installs" / "node" / "20.11.1" / "bin";

    auto python = p.prepare(Project::named("pyrefly"));
    // A pinned Python isn't a virtual environment, so VIRTUAL_ENV stays unset and only PATH leads
    // to it, ahead of Node's folder.
    EXPECT_FALSE(python.env.contains("VIRTUAL_ENV"));
    EXPECT_EQ(python.env["PATH"], (p.mise / "installs/python/3.12.1/bin").string() + ":" + node_bin.string());

    auto gopls = p.prepare(Project::named("gopls"));
    // GOROOT is the go folder inside the version's folder, the one that holds bin/go.
    EXPECT_EQ(gopls.env["GOROOT"], (p.mise / "installs/go/1.22.0/go").string());
    EXPECT_EQ(gopls.env["PATH"], (p.mise / "installs/go/1.22.0/go/bin").string() + ":" + node_bin.string());

    // Every server gets the pinned Node.
    EXPECT_EQ(p.prepare(Project::named("jdtls")).env["PATH"], node_bin.string());
    // Nothing pinned, nothing changed.
    Project bare;
    auto unchanged = bare.prepare(Project::named("gopls"));
    EXPECT_TRUE(unchanged.env.empty());
}

TEST(RuntimeInterpreters, PinnedJdk) {
    Project p;
    const fs::path install = p.mise / "installs" / "java" / "temurin-21.0.2";
    // The JDK's home lies in Contents/Home, as in a macOS bundle, so the expected Jdk names that
    // folder and not the install folder above it; its 21 is the first part of 21.0.2.
    write_file(install / "Contents" / "Home" / "release", "JAVA_VERSION=\"21.0.2\"\n");
    write_file(install / "Contents" / "Home" / "bin" / "java", "");
    write_file(p.root / ".tool-versions", "java temurin-21\n");
    EXPECT_EQ(jdk_from_tool_versions(p.env, p.root, true), (Jdk{install / "Contents" / "Home", 21}));
    // The same files give no JDK once the project isn't trusted.
    EXPECT_EQ(jdk_from_tool_versions(p.env, p.root, false), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::editor::lsp::runtimes
