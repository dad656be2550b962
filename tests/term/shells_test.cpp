/*
 * Exercises the choice of a shell, its title, its start folder and the environment it is given.
 * The tests set SHELL, HOME and LANG through ScopedEnv objects and build files in a TempDir,
 * instead of relying on the machine's own values. The last test hands the integration variables to
 * a real bash and looks for the escape sequences it prints.
 */
#include "term/shells.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::term {
namespace {

using tarnwick::testing::ScopedEnv;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

TEST(Shells, DefaultShell) {
    {
        ScopedEnv shell("SHELL", "/usr/bin/zsh");
        EXPECT_EQ(default_shell(), "/usr/bin/zsh");
    }
    {
        // An empty SHELL counts the same as an unset one.
        ScopedEnv shell("SHELL", "");
        EXPECT_EQ(default_shell(), "/bin/sh");
    }
    {
        ScopedEnv shell("SHELL", std::nullopt);
        EXPECT_EQ(default_shell(), "/bin/sh");
    }
}

TEST(Shells, AvailableShellsAreExistingFilesListedOnce) {
    TempDir dir;
    auto bash = dir.path() / "bin" / "bash";
    auto zsh = dir.path() / "bin" / "zsh";
    auto sh = dir.path() / "bin" / "sh";
    for (const auto& f : {bash, zsh, sh}) write_file(f, "#!/bin/sh\n");
    auto linked = dir.path() / "usr-bin";
    fs::create_directory_symlink(dir.path() / "bin", linked);
    auto shells = dir.path() / "shells";
    // The list holds a comment, a blank line, two shells reached through the link as well as
    // directly, and two paths, fish and tcsh, where no file exists.
    write_file(shells, "# comment\n" + sh.string() + "\n" + (linked / "zsh").string() + "\n" + zsh.string() +
                           "\n" + bash.string() + "\n" + (linked / "bash").string() + "\n" +
                           (dir.path() / "bin/fish").string() + "\n" + (dir.path() / "bin/tcsh").string() +
                           "\n\n");
    // The default shell comes first; the same file through a folder link counts once.
    ScopedEnv default_shell_env("SHELL", zsh.string());
    // Each shell appears once, under its direct path, although the linked zsh is listed before the
    // direct one. sh precedes bash in the file but follows it here, so the entries after the
    // default are not in file order.
    EXPECT_EQ(available_shells(shells), (std::vector<std::string>{zsh.string(), bash.string(), sh.string()}));

    // A default shell that does not exist is left out; a missing shells file gives only it.
    ScopedEnv missing_default("SHELL", (dir.path() / "nowhere").string());
    EXPECT_EQ(available_shells(dir.path() / "no-shells-file"), std::vector<std::string>{});
}

TEST(Shells, CommandAndTitle) {
    ScopedEnv shell("SHELL", "/bin/sh");
    auto chosen = shell_command(std::string("  /bin/bash\t"), {"-l", "-i"});
    EXPECT_EQ(chosen.program, "/bin/bash");
    EXPECT_EQ(chosen.args, (std::vector<std::string>{"-l", "-i"}));
    // U+3000 and U+00A0 are white space outside ASCII. A name made only of such characters is
    // blank after trimming, so the default shell is used, as when no name is given.
    EXPECT_EQ(shell_command(std::string(" \u3000 \u00a0"), {}).program, "/bin/sh");
    EXPECT_EQ(shell_command(std::nullopt, {}).program, "/bin/sh");

    struct Case {
        std::string program, title;
    };
    // The title is the part after the last slash or backslash, without a final .exe or .EXE; the
    // mixed-case .Exe stays. Where that would leave nothing, as for "C:\tools\" or ".exe", the
    // whole program text is the title.
    for (const auto& c : std::vector<Case>{{"C:\\tools\\bash", "bash"},
                                           {"wsl.EXE", "wsl"},
                                           {"pwsh.Exe", "pwsh.Exe"},
                                           {"C:\\tools\\", "C:\\tools\\"},
                                           {"C:\\Program Files\\PowerShell\\7\\pwsh.exe", "pwsh"},
                                           {"/usr/bin/zsh", "zsh"},
                                           {".exe", ".exe"},
                                           {"fish", "fish"}}) {
        EXPECT_EQ(shell_title(c.program), c.title) << c.program;
    }
}

TEST(Shells, StartFolder) {
    TempDir dir;
    auto home = dir.path() / "home";
    fs::create_directories(home);
    write_file(dir.path() / "file", "x");
    ScopedEnv home_env("HOME", home.string());
    EXPECT_EQ(resolve_start_folder(dir.path().string()), dir.path());
    EXPECT_EQ(resolve_start_folder((dir.path() / "missing").string()), home);
    EXPECT_EQ(resolve_start_folder((dir.path() / "file").string()), home);
    EXPECT_EQ(resolve_start_folder(""), home);
    // An existing folder by a path relative to the working folder is taken from nowhere the page chose.
    const std::string relative = fs::relative(dir.path()).string();
    // Makes sure the relative path does lead to a folder, so that the fallback to home below comes
    // from its being relative and not from its being missing.
    ASSERT_TRUE(fs::is_directory(relative));
    EXPECT_EQ(resolve_start_folder(relative), home);
    // With the home folder missing as well, the root folder is the last resort.
    ScopedEnv no_home("HOME", (dir.path() / "gone").string());
    EXPECT_EQ(resolve_start_folder(""), fs::path("/"));
}

TEST(Shells, Environment) {
    ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(terminal_environment({}),
              (std::map<std::string, std::string>{{"COLORTERM", "truecolor"},
                                                  {"LANG", "en_US.UTF-8"},
                                                  {"TERM", "xterm-256color"},
                                                  {"TERM_PROGRAM", "tarnwick"},
                                                  {"TERM_PROGRAM_VERSION", "0.2.1"}}));
    // Requested values win over the defaults, even an empty one: LANG stays "" here, while an
    // empty LANG in our own environment, tested below, is replaced by the default.
    auto requested = terminal_environment({{"TERM", "dumb"}, {"LANG", ""}, {"EXTRA", "1"}});
    EXPECT_EQ(requested.at("TERM"), "dumb");
    EXPECT_EQ(requested.at("LANG"), "");
    EXPECT_EQ(requested.at("EXTRA"), "1");
    {
        ScopedEnv own("LANG", "de_DE.UTF-8");
        EXPECT_FALSE(terminal_environment({}).contains("LANG"));  // the shell inherits ours
    }
    {
        ScopedEnv empty("LANG", "");
        EXPECT_EQ(terminal_environment({}).at("LANG"), "en_US.UTF-8");
    }
}

// A real interactive bash given the integration's variables marks each command and reports its folder.
TEST(Shells, IntegrationMarksOfBash) {
    EXPECT_TRUE(shell_integration_environment("/usr/bin/zsh", {}).empty());
    // A PS0 the caller has already set is left out of the result, so the integration does not
    // replace it.
    EXPECT_FALSE(shell_integration_environment("/bin/bash", {{"PS0", "x"}}).contains("PS0"));
    const auto env = shell_integration_environment("/bin/bash", {});
    ASSERT_TRUE(env.contains("PS0") && env.contains("PROMPT_COMMAND"));

    TempDir dir;
    const auto out = dir.path() / "out";
    // env -i starts bash with an empty environment, so it sees only HOME and the integration's
    // variables.
    std::string command = "env -i HOME=" + dir.path().string();
    for (const auto& [name, value] : env) {
        std::string quoted = "'";
        // The value sits in single quotes for the shell that std::system runs; each quote inside
        // closes the string, adds an escaped quote and opens it again.
        for (char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + name + "=" + quoted + "'";
    }
    // -i makes bash interactive although its input is a here-document, and the quoted 'EOF' keeps
    // the outer shell from expanding the lines. The subshell (exit 3) leaves status 3 without
    // ending bash; the final exit 0 is what std::system reports.
    command +=
        " /bin/bash --norc --noprofile -i >" + out.string() + " 2>&1 <<'EOF'\ncd /usr\n(exit 3)\nexit 0\nEOF";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The folder report must end in /usr after the cd, and the D mark must carry the 3 from the
    // subshell. bash expands PS0 after reading a command and before running it, and runs
    // PROMPT_COMMAND before each prompt.
    EXPECT_NE(seen.find("\x1b]7;file://"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/usr\x07"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\x1b]133;D;3\x07"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\x1b]133;C\x07"), std::string::npos) << seen;
}

}  // namespace
}  // namespace tarnwick::term
