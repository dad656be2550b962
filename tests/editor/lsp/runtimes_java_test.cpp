// JDK discovery and choice, the Java language server's launch and its Lombok agent, over folder
// trees laid out as JDKs, jdtls installs and Maven repositories are, plus Debian's real OpenJDK 17.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "editor/lsp/runtimes/jdk.h"
#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/runtimes/launch.h"
#include "editor/lsp/runtimes/lombok.h"
#include "editor/lsp/uri.h"
#include "support/temp_home.h"

namespace tarnwick::editor::lsp::runtimes {
namespace {

using nlohmann::json;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// Holds java.base and the three modules that the completeness check asks for. The JDKs made by
// make_full_jdk pass because of this list, so taking one of the three jdk modules out would turn
// them into incomplete ones and change which JDK the launch tests choose.
constexpr std::string_view kFullModules = "java.base jdk.compiler jdk.jdi jdk.unsupported";

// A JDK folder as its installer leaves it: a release file and a java program that answers.
fs::path make_jdk(const fs::path& folder, std::string_view version, std::string_view extra = "",
                  bool javac = true) {
    // The version is put in quotes and extra follows it unchanged, so callers that add lines bring
    // their own newlines.
    write_file(folder / "release",
               "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + std::string(version) + "\"\n" + std::string(extra));
    write_file(folder / "bin" / "java", "#!/bin/sh\necho \"openjdk " + std::string(version) + "\"\n");
    // Replaces the whole mode with read, write and execute for the owner, since a newly written
    // file normally has no execute bit.
    fs::permissions(folder / "bin" / "java", fs::perms::owner_all);
    // Passing false gives a folder whose release file can still claim all the modules while the
    // compiler program itself is absent.
    if (javac) write_file(folder / "bin" / "javac", "#!/bin/sh\n");
    return folder;
}

// Leaves javac switched on and sets no IMAGE_TYPE, so the result has what jdk_is_complete looks
// for in these tests: the compiler program, the module list and no sign of a mere runtime image.
fs::path make_full_jdk(const fs::path& folder, std::string_view version) {
    return make_jdk(folder, version, "MODULES=\"" + std::string(kFullModules) + "\"\n");
}

TEST(RuntimeJava, ReleaseVersions) {
    struct Case {
        std::string_view release;
        std::optional<std::uint32_t> major;
    };
    for (auto [release, major] :
         std::initializer_list<Case>{{"JAVA_VERSION=\"1.8.0_392\"", 8},
                                     {"JAVA_VERSION=1.8.0_392", 8},
                                     {"JAVA_VERSION=\"17.0.9\"", 17},
                                     {"JAVA_VERSION=21", 21},
                                     {"JAVA_VERSION=\"25.0.4.1\"", 25},
                                     {"JAVA_VERSION=1", std::nullopt},
                                     {"JAVA_VERSION=1.", std::nullopt},
                                     {"JAVA_VERSION=", std::nullopt},
                                     {"   JAVA_VERSION=\"11\"\r\n", 11},
                                     {"JAVA_VERSION=x\nJAVA_VERSION=17", std::nullopt},
                                     {"OTHER=1", std::nullopt}})
        EXPECT_EQ(release_java_major(release), major) << release;
    // The key is passed with its equals sign, so the second line, which has a blank before the
    // sign, does not match. The value comes from the third line, without its quotes.
    EXPECT_EQ(release_value("A=1\n IMAGE_TYPE = x\nIMAGE_TYPE=\"JRE\"\n", "IMAGE_TYPE="), "JRE");
}

TEST(RuntimeJava, JdkFoldersAndCompleteness) {
    TempDir dir;
    const fs::path d = dir.path();
    EXPECT_EQ(read_jdk(make_jdk(d / "full", "21.0.2")), (Jdk{d / "full", 21}));
    // A release file alone does not make a JDK: with no bin/java beside it read_jdk returns
    // nothing, although the version could be read.
    write_file(d / "nojava" / "release", "JAVA_VERSION=\"21\"\n");
    EXPECT_EQ(read_jdk(d / "nojava"), std::nullopt);

    EXPECT_TRUE(jdk_is_complete(make_full_jdk(d / "modules", "21")));
    // This folder has javac and the full module list, so the image type alone makes it fail. The
    // mixed case of "Jre" shows that the comparison ignores case.
    EXPECT_FALSE(jdk_is_complete(
        make_jdk(d / "jre", "21", "IMAGE_TYPE=\"Jre\"\nMODULES=\"" + std::string(kFullModules) + "\"\n")));
    EXPECT_FALSE(jdk_is_complete(make_jdk(d / "few", "21", "MODULES=\"java.base jdk.compiler\"\n")));
    // The release file names all the modules here, so the missing bin/javac is the one reason for
    // the refusal.
    EXPECT_FALSE(jdk_is_complete(
        make_jdk(d / "nojavac", "21", "MODULES=\"" + std::string(kFullModules) + "\"\n", false)));
    // Without a MODULES line the three module files decide.
    make_jdk(d / "jmods", "21");
    // The folder has javac but neither a MODULES line nor module files yet, and lack of evidence
    // counts as incomplete.
    EXPECT_FALSE(jdk_is_complete(d / "jmods"));
    // Empty files are enough, because the presence of the three names is what counts and not their
    // content.
    for (auto module : {"jdk.compiler", "jdk.jdi", "jdk.unsupported"})
        write_file(d / "jmods" / "jmods" / (std::string(module) + ".jmod"), "");
    EXPECT_TRUE(jdk_is_complete(d / "jmods"));
}

TEST(RuntimeJava, DiscoveryOrderAndTheChoiceUnderMaxJava) {
    TempDir dir;
    const fs::path roots = dir.path() / "jvm";
    // Lies outside the search roots, so JAVA_HOME and PATH are the two ways to reach it.
    const fs::path j25 = make_jdk(dir.path() / "elsewhere" / "jdk-25", "25.0.1");
    make_jdk(roots / "a-17", "17.0.9");
    make_jdk(roots / "b-21" / "Contents" / "Home", "21.0.1");  // the macOS layout
    make_jdk(roots / "c-21", "21.0.3");
    LaunchEnvironment env;
    // The second root does not exist. Discovery has to pass over it without losing what the first
    // root holds.
    env.jdk_search_roots = {roots, dir.path() / "missing"};
    env.java_home = j25.string();
    // The same JDK through JAVA_HOME and PATH is listed once.
    auto jdks = discover_jdks(env, (j25 / "bin").string() + ":/nowhere");
    // Four entries: 25 from JAVA_HOME, then 17 and the two 21s from the root. The size is asserted
    // because the lines below index into the list.
    ASSERT_EQ(jdks.size(), 4u);
    EXPECT_EQ(jdks[0].home, j25);
    // The recorded home is the inner Contents/Home folder, where bin and release are, and not b-21
    // itself.
    EXPECT_EQ(jdks[2].home, roots / "b-21" / "Contents" / "Home");
    // Majors come out ascending and without repeats, so 25, 17, 21, 21 becomes 17, 21, 25.
    EXPECT_EQ(jdk_majors(jdks), (std::vector<std::uint32_t>{17, 21, 25}));

    LanguageServerConfig spec;
    // JAVA_HOME points at 25, which is above the limit of 21, so a replacement is chosen from the
    // list: the highest major that fits, and the last entry among equals.
    choose_java_home(env, spec, 21, jdks);
    EXPECT_EQ(spec.env["JAVA_HOME"], (roots / "c-21").string());  // the later of the two 21s
    LanguageServerConfig none;
    // Without a limit there is nothing to correct, and the entry's environment stays empty.
    choose_java_home(env, none, std::nullopt, jdks);
    EXPECT_TRUE(none.env.empty());
    LanguageServerConfig older;
    // No JDK in the list is 11 or older, so JAVA_HOME is left unset in the entry instead of being
    // pointed at one that breaks the limit.
    choose_java_home(env, older, 11, jdks);
    EXPECT_TRUE(older.env.empty());
    // A JAVA_HOME within the limit is kept where it is.
    env.java_home = (roots / "a-17").string();
    LanguageServerConfig kept;
    // 17 is within the limit of 21, so it stands even though the list has newer JDKs that would
    // fit as well.
    choose_java_home(env, kept, 21, jdks);
    EXPECT_TRUE(kept.env.empty());

    // The preferred JDK is moved to the front and not added again, which is why the count stays at
    // four.
    auto moved = prefer_jdk(jdks, Jdk{roots / "c-21", 21});
    EXPECT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved.front().home, roots / "c-21");
}

TEST(RuntimeJava, JvmOptionsMerge) {
    struct Case {
        std::string_view option;
        std::optional<std::string> key;
    };
    // Options with the same key stand for the same setting, whatever their spelling:
    // MaxRAMPercentage and -Xmx both give "Xmx". A system property is keyed by its name, so
    // -Dfoo=bar and -Dfoo meet under "D:foo". Options such as -Xss512k and -javaagent get no key.
    for (const auto& [option, key] : std::initializer_list<Case>{{"-XX:+UseG1GC", "collector"},
                                                                 {"-XX:MaxRAMPercentage=50", "Xmx"},
                                                                 {"-XX:InitialHeapSize=1g", "Xms"},
                                                                 {"-XX:GCTimeRatio=9", "XX:GCTimeRatio"},
                                                                 {"-Dfoo=bar", "D:foo"},
                                                                 {"-Dfoo", "D:foo"},
                                                                 {"-Xlog:gc", "Xlog"},
                                                                 {"-Xmx4G", "Xmx"},
                                                                 {"-Xss512k", std::nullopt},
                                                                 {"-javaagent:x.jar", std::nullopt},
                                                                 {"", std::nullopt}})
        EXPECT_EQ(jvm_option_key(option), key) << option;
    const auto& all = jdtls_default_jvm_options();
    // Builds the expected list by filtering the real defaults, so the comparisons also check that
    // the remaining options keep their order.
    auto without = [&](std::initializer_list<std::string_view> gone) {
        std::vector<std::string> kept;
        for (const auto& option : all)
            if (std::ranges::find(gone, option) == gone.end()) kept.push_back(option);
        return kept;
    };
    // Choosing another collector removes three defaults, not one. GCTimeRatio has a key of its
    // own, so matching keys would not drop it; it has to go together with the parallel collector,
    // as does AdaptiveSizePolicyWeight.
    EXPECT_EQ(default_jvm_options({"-XX:+UseG1GC"}),
              without({"-XX:+UseParallelGC", "-XX:GCTimeRatio=4", "-XX:AdaptiveSizePolicyWeight=90"}));
    EXPECT_EQ(default_jvm_options({"-Xmx4G"}), without({"-Xmx2G"}));
    EXPECT_EQ(default_jvm_options({"-XX:MaxRAMPercentage=50"}), without({"-Xmx2G"}));
    // A plain -Xmx4G is not a JVM option of the wrapper.
    std::vector<std::string> args = {"-Xmx4G", "--jvm-arg", "-Xms1g"};
    insert_default_jvm_options(args);
    // The three original words stay. The two-word form "--jvm-arg -Xms1g" displaces the default
    // -Xms100m, so one default fewer than the full list is added.
    EXPECT_EQ(args.size(), all.size() - 1 + 3);
    // The defaults go in front of the entry's own arguments, each joined to its --jvm-arg in a
    // single word.
    EXPECT_EQ(args.front(), "--jvm-arg=-XX:+UseParallelGC");
    EXPECT_EQ(std::ranges::count(args, "--jvm-arg=-Xmx2G"), 1);
    EXPECT_EQ(std::ranges::count(args, "--jvm-arg=-Xms100m"), 0);
}

TEST(RuntimeJava, WrapperArgumentsAndNames) {
    auto w =
        parse_wrapper_args({"--jvm-arg=-Xmx1G", "--jvm-arg", "-Da=b", "--java-executable=/j/bin/java",
                            "-data", "/ws", "--validate-java-version", "-configuration", "/c", "--jvm-arg"});
    // Both spellings, with an equals sign and with the value as the next word, end up in one list
    // in their order. The last --jvm-arg has no value after it and is dropped.
    EXPECT_EQ(w.jvm_args, (std::vector<std::string>{"-Xmx1G", "-Da=b"}));
    // Arguments that the parser does not know pass through in order. The ones it handles,
    // including --validate-java-version, do not appear here.
    EXPECT_EQ(w.rest, (std::vector<std::string>{"-configuration", "/c"}));
    EXPECT_EQ(w.java_executable, "/j/bin/java");
    EXPECT_EQ(w.data, "/ws");
    EXPECT_EQ(parse_wrapper_args({"-data"}).data, std::nullopt);

    // The exact values matter: the workspace folder is named by this hash of the project's path,
    // so another algorithm would send existing projects to new, empty workspaces.
    EXPECT_EQ(path_hash_text(""), "cbf29ce484222325");
    EXPECT_EQ(path_hash_text("a"), "af63dc4c8601ec8c");
    const std::string plain = workspace_folder_name("/w/app", std::nullopt, std::nullopt);
    EXPECT_EQ(plain.size(), 16u);
    EXPECT_NE(plain, workspace_folder_name("/w/other", std::nullopt, std::nullopt));
    // 33 characters are the 16 of the project hash, one separator and 16 more for the jar. A
    // change of Lombok jar therefore leads to another workspace folder.
    EXPECT_EQ(workspace_folder_name("/w/app", fs::path("/m/lombok.jar"), std::nullopt).size(), 33u);
    // Source paths in the settings add a part of their own to the name, so the same project with
    // and without them does not share a workspace.
    EXPECT_NE(workspace_folder_name("/w/app", std::nullopt,
                                    json{{"java", {{"project", {{"sourcePaths", {"src"}}}}}}})
                  .find("-sources-"),
              std::string::npos);

    // On ARM the specific folder comes first and the general one follows as the fallback.
    // Elsewhere there is a single name.
    EXPECT_EQ(config_folder_names("linux", "aarch64"),
              (std::vector<std::string>{"config_linux_arm", "config_linux"}));
    EXPECT_EQ(config_folder_names("linux", "x86_64"), std::vector<std::string>{"config_linux"});
    EXPECT_EQ(config_folder_names("windows", "x86_64"), std::vector<std::string>{"config_win"});

    // Version 8 takes the old name JavaSE-1.8, the first of the two 11s wins, and 7 is left out,
    // so five JDKs give three entries.
    auto runtimes = java_runtime_list({{"/j8", 8}, {"/j11a", 11}, {"/j11b", 11}, {"/j21", 21}, {"/j7", 7}});
    EXPECT_EQ(runtimes,
              json::parse(R"([{"name":"JavaSE-1.8","path":"/j8"},{"name":"JavaSE-11","path":"/j11a"},
                                        {"name":"JavaSE-21","path":"/j21"}])"));
}

// A jdtls install as its archive unpacks: the wrapper in bin, the plugins and a configuration.
fs::path make_jdtls_install(const fs::path& folder) {
    // The script does nothing but fail with status 3, so no test can pass through work done by the
    // wrapper.
    write_file(folder / "bin" / "jdtls", "#!/bin/sh\nexit 3\n");
    fs::permissions(folder / "bin" / "jdtls", fs::perms::owner_all);
    // Two launcher jars are present so that the direct launch has to choose; the test below
    // expects the 1.6.900 one.
    write_file(folder / "plugins" / "org.eclipse.equinox.launcher_1.6.400.v20210924-0641.jar", "");
    write_file(folder / "plugins" / "org.eclipse.equinox.launcher_1.6.900.v20240613-2009.jar", "");
    write_file(folder / "config_linux" / "config.ini", "osgi.bundles.defaultStartLevel=4\n");
    return folder / "bin" / "jdtls";
}

// Keeps data and home inside a temporary folder, so a launch does not depend on the user's own
// files. The order of the members matters: root is initialised from dir, so dir has to be declared
// before it.
struct JdtlsFixture {
    TempDir dir;
    LaunchEnvironment env;
    fs::path root = dir.path() / "project";
    JdtlsFixture() {
        env.data_folder = dir.path() / "data";
        env.home = dir.path() / "home";
        fs::create_directories(root);
    }
    // Runs the two steps of a jdtls launch on a given list of JDKs, bypassing discovery. The first
    // step fills in arguments, environment, options and any warning; the second turns the wrapper
    // call into a direct java call when that is possible. They must run in this order, as the
    // second works on the result of the first.
    PreparedLaunch prepare(const fs::path& program, const std::vector<Jdk>& jdks,
                           LanguageServerConfig spec = {}) {
        spec.name = "jdtls";
        PreparedLaunch launch{program, std::move(spec), std::nullopt, std::nullopt, {}};
        prepare_jdtls_launch(env, launch, root, jdks, std::nullopt);
        direct_jdtls_launch(launch);
        return launch;
    }
};

TEST(RuntimeJava, DirectLaunchOnAFullJdk21) {
    JdtlsFixture fx;
    const fs::path program = make_jdtls_install(fx.dir.path() / "jdtls");
    const fs::path jdk = make_full_jdk(fx.dir.path() / "jdk-21", "21.0.2");
    auto launch = fx.prepare(program, {{jdk, 21}});
    ASSERT_EQ(launch.warning, std::nullopt);
    EXPECT_EQ(launch.program, jdk / "bin" / "java");
    EXPECT_EQ(launch.spec.env["JAVA_HOME"], jdk.string());
    // With neither a Lombok jar nor source paths, the folder name is just the hash of the root.
    const std::string workspace =
        (fx.env.data_folder / "lsp" / "jdtls" / path_hash_text(fx.root.string())).string();
    // The whole argument list is compared, so order counts as well. These words go straight to
    // java, hence no --jvm-arg prefix. The JVM's own options must stand before -jar, because java
    // hands whatever follows the jar to the program, as it does with -data here.
    std::vector<std::string> expected = {
        "-Declipse.application=org.eclipse.jdt.ls.core.id1",
        "-Dosgi.bundles.defaultStartLevel=4",
        "-Declipse.product=org.eclipse.jdt.ls.core.product",
        "-Dosgi.checkConfiguration=true",
        "-Dosgi.sharedConfiguration.area=" + (fx.dir.path() / "jdtls" / "config_linux").string(),
        "-Dosgi.sharedConfiguration.area.readOnly=true",
        "-Dosgi.configuration.cascaded=true",
        "--add-modules=ALL-SYSTEM",
        "--add-opens",
        "java.base/java.util=ALL-UNNAMED",
        "--add-opens",
        "java.base/java.lang=ALL-UNNAMED"};
    for (const auto& option : jdtls_default_jvm_options()) expected.push_back(option);
    for (std::string tail : {"-Djava.import.generatesMetadataFilesAtProjectRoot=false",
                             "-Djdk.util.zip.disableZip64ExtraFieldValidation=true", "-jar"})
        expected.push_back(tail);
    expected.push_back(
        (fx.dir.path() / "jdtls" / "plugins" / "org.eclipse.equinox.launcher_1.6.900.v20240613-2009.jar")
            .string());
    expected.push_back("-data");
    expected.push_back(workspace);
    EXPECT_EQ(launch.spec.args, expected);
    const fs::path prefs = fx.env.data_folder / "lsp" / "jdtls" / "compiler-defaults.prefs";
    EXPECT_EQ(launch.spec.initialization_options->at(json::json_pointer("/settings/java/settings/url")),
              prefs.string());
    // The JDK that runs the server is also offered to projects as a runtime, under its JavaSE
    // name.
    EXPECT_EQ(
        launch.spec.initialization_options->at(json::json_pointer("/settings/java/configuration/runtimes")),
        json::parse(R"([{"name":"JavaSE-21","path":")" + jdk.string() + R"("}])"));

    // JDK 24 and newer get the two XML entity limits first.
    const fs::path jdk25 = make_full_jdk(fx.dir.path() / "jdk-25", "25");
    auto newer = fx.prepare(program, {{jdk25, 25}});
    ASSERT_GE(newer.spec.args.size(), 2u);
    EXPECT_EQ(newer.spec.args[0], "-Djdk.xml.maxGeneralEntitySizeLimit=0");
}

TEST(RuntimeJava, CompilerDefaultsWrittenOnceExactly) {
    JdtlsFixture fx;
    const fs::path prefs = fx.env.data_folder / "lsp" / "jdtls" / "compiler-defaults.prefs";
    LanguageServerConfig own;
    own.initialization_options = json{{"settings", {{"java", {{"settings", {{"url", "/mine.prefs"}}}}}}}};
    // No JDK is given, yet the preferences file is written all the same. The entry's own settings
    // URL stays in the options and is not replaced by the path of that file.
    auto launch = fx.prepare("/usr/bin/jdtls", {}, own);
    const std::string bytes = tarnwick::testing::read_file(prefs);
    EXPECT_EQ(bytes.size(), 132u);
    EXPECT_EQ(bytes,
              "org.eclipse.jdt.core.compiler.problem.forbiddenReference=warning\n"
              "org.eclipse.jdt.core.compiler.problem.discouragedReference=warning\n");
    EXPECT_EQ(launch.spec.initialization_options->at(json::json_pointer("/settings/java/settings/url")),
              "/mine.prefs");
    // The second launch must leave an up-to-date file alone. An equal inode rules out replacement
    // by a new file, and an equal modification time rules out writing in place.
    struct stat first {};
    ASSERT_EQ(::stat(prefs.c_str(), &first), 0);
    fx.prepare("/usr/bin/jdtls", {});
    struct stat second {};
    ASSERT_EQ(::stat(prefs.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
    EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
    // The existing file is judged by its content and not by its presence: these 8 bytes are
    // replaced by the full 132.
    write_file(prefs, "changed\n");
    fx.prepare("/usr/bin/jdtls", {});
    EXPECT_EQ(tarnwick::testing::read_file(prefs).size(), 132u);
}

TEST(RuntimeJava, WarningsWhenNoSuitableJdk) {
    JdtlsFixture fx;
    const fs::path program = make_jdtls_install(fx.dir.path() / "jdtls");
    EXPECT_EQ(
        fx.prepare(program, {}).warning,
        "jdtls needs JDK 21 or newer to run (no JDK was found). Install one, or point JAVA_HOME at it; the "
        "project can still target an older Java version.");
    // Both JDKs are complete but below 21, so the warning lists their majors in ascending order.
    auto old = fx.prepare(program, {{make_full_jdk(fx.dir.path() / "8", "1.8.0_392"), 8},
                                    {make_full_jdk(fx.dir.path() / "17", "17.0.9"), 17}});
    EXPECT_EQ(old.warning,
              "jdtls needs JDK 21 or newer to run (found JDK 8, 17). Install one, or point JAVA_HOME at "
              "it; the project can still target an older Java version.");
    EXPECT_EQ(old.program, program);  // the wrapper stands
    // A runtime image of 21 counts among the majors but is passed over for a complete 25.
    const fs::path jre = make_jdk(fx.dir.path() / "jre21", "21", "IMAGE_TYPE=JRE\n");
    const fs::path full = make_full_jdk(fx.dir.path() / "25", "25");
    EXPECT_EQ(fx.prepare(program, {{fx.dir.path() / "17", 17}, {jre, 21}, {full, 25}}).spec.env["JAVA_HOME"],
              full.string());
    // A JAVA_HOME the entry sets is never replaced, but a runtime image there is named.
    LanguageServerConfig user;
    user.env["JAVA_HOME"] = jre.string();
    // The complete 25 in the list is not used as a substitute. The user's choice stays and the
    // warning gives its path.
    EXPECT_EQ(fx.prepare(program, {{full, 25}}, user).warning,
              "The language server JDK (" + jre.string() +
                  ") must be a full JDK with jdk.compiler, jdk.jdi and jdk.unsupported for Java language "
                  "support and "
                  "debugging. jdtls needs JDK 21 or newer: install one, or point JAVA_HOME at a full JDK.");
}

TEST(RuntimeJava, DebiansOpenJdk17IsTooOldForJdtls) {
    // The JDK that openjdk-17-jdk installs, found where Debian puts it, through a search root of its own.
    const fs::path debian = "/usr/lib/jvm/java-17-openjdk-amd64";
    // An assertion and not a skip: on a machine without the package this test fails.
    ASSERT_TRUE(fs::is_regular_file(debian / "release")) << "openjdk-17-jdk is not installed";
    JdtlsFixture fx;
    fs::create_directories(fx.dir.path() / "jvm");
    // The link sits alone in a private search root. With no JAVA_HOME in the environment and an
    // empty PATH, other JDKs on the machine cannot enter the list.
    fs::create_directory_symlink(debian, fx.dir.path() / "jvm" / "java-17");
    fx.env.jdk_search_roots = {fx.dir.path() / "jvm"};
    auto jdks = discover_jdks(fx.env, "");
    ASSERT_EQ(jdks.size(), 1u);
    EXPECT_EQ(jdks[0].major, 17u);
    EXPECT_TRUE(jdk_is_complete(jdks[0].home));
    LanguageServerConfig spec;
    spec.name = "jdtls";
    PreparedLaunch launch{make_jdtls_install(fx.dir.path() / "jdtls"), spec, std::nullopt, std::nullopt, {}};
    // Unlike the fixture's prepare, this call gets no list of JDKs and has to discover them
    // itself; the 17 in the warning shows that it did.
    prepare_runtimes(fx.env, {}, launch, fx.root, true);
    EXPECT_EQ(launch.warning,
              "jdtls needs JDK 21 or newer to run (found JDK 17). Install one, or point JAVA_HOME at "
              "it; the project can still target an older Java version.");
}

// A Maven repository holding Lombok versions, each with its jar.
fs::path lombok_repository(const fs::path& home, std::initializer_list<std::string_view> versions) {
    // Maven turns the dots of a group name into folders, followed by the artifact, the version and
    // a jar named after both.
    const fs::path folder = home / ".m2" / "repository" / "org" / "projectlombok" / "lombok";
    for (auto version : versions)
        write_file(folder / version / ("lombok-" + std::string(version) + ".jar"), "PK");
    return folder;
}

TEST(RuntimeJava, LombokAgent) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    // The versions are given out of order, and 1.9 is among them because comparing as text would
    // put it after 1.18.32.
    const fs::path lombok = lombok_repository(home, {"1.18.4", "1.18.30", "1.9", "1.18.32"});
    fs::create_directories(lombok / "1.18.40");  // no jar
    fs::create_directories(lombok / "edge-SNAPSHOT");
    auto versions = lombok_versions(lombok);
    ASSERT_TRUE(versions);
    std::vector<std::string> names;
    for (const auto& v : *versions) names.push_back(v.name);
    // Parts are compared as numbers, so 1.9 comes before 1.18.4 and that before 1.18.30. The
    // folder 1.18.40 is listed even without its jar, while edge-SNAPSHOT is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"1.9", "1.18.4", "1.18.30", "1.18.32", "1.18.40"}));

    const fs::path root = dir.path() / "app";
    EXPECT_EQ(find_lombok_agent(home, root), std::nullopt);  // no use of Lombok
    // The dependency inside the comment names 1.9, whose jar is installed, so a reader that did
    // not skip comments could pick it. The live one gets its version through the property, which
    // resolves to 1.18.30.
    const std::string pom = R"(<project><properties><lombok.version>1.18.30</lombok.version></properties>
<dependencies><!-- <dependency><groupId>org.projectlombok</groupId><artifactId>lombok</artifactId><version>1.9</version></dependency> -->
<dependency><groupId>org.projectlombok</groupId><artifactId>lombok</artifactId><version>${lombok.version}</version></dependency>
</dependencies></project>)";
    write_file(root / "pom.xml", pom);
    EXPECT_EQ(find_lombok_agent(home, root), lombok / "1.18.30" / "lombok-1.18.30.jar");
    // With that jar gone, the newest installed one that has its jar.
    fs::remove(lombok / "1.18.30" / "lombok-1.18.30.jar");
    // 1.18.40 is newer, but its folder is empty, so the choice falls back to 1.18.32.
    EXPECT_EQ(find_lombok_agent(home, root), lombok / "1.18.32" / "lombok-1.18.32.jar");
    EXPECT_EQ(find_lombok_agent(std::nullopt, root), std::nullopt);

    // Only a comment: no use.
    write_file(root / "pom.xml", "<project><!-- org.projectlombok lombok --></project>");
    EXPECT_EQ(find_lombok_agent(home, root), std::nullopt);
    // Deep and skipped folders.
    write_file(root / "a" / "b" / "c" / "d" / "build.gradle", "lombok");
    write_file(root / "src" / "build.gradle", "lombok");
    EXPECT_EQ(find_lombok_agent(home, root), std::nullopt);
    // Three folders down is still searched. In a Gradle file the bare word is enough, even in a
    // comment, unlike in pom.xml. No version is named, so the newest jar is taken.
    write_file(root / "a" / "b" / "c" / "build.gradle", "// lombok");
    EXPECT_EQ(find_lombok_agent(home, root), lombok / "1.18.32" / "lombok-1.18.32.jar");

    // settings.xml naming another repository; a property reference there is ignored.
    write_file(home / ".m2" / "settings.xml",
               "<settings><localRepository>${user.home}/repo</localRepository></settings>");
    // An unresolved property would give a useless path, so the default repository under home is
    // used instead.
    EXPECT_EQ(maven_local_repository(home), home / ".m2" / "repository");
    write_file(home / ".m2" / "settings.xml", "<settings><localRepository> /r </localRepository></settings>");
    // Blanks around the path in the element are trimmed.
    EXPECT_EQ(maven_local_repository(home), fs::path("/r"));
}

TEST(RuntimeJava, LombokFromDebiansPackageInAMavenRepository) {
    // liblombok-java's jar, copied where Maven would have put it.
    const fs::path debian = "/usr/share/java/lombok.jar";
    ASSERT_TRUE(fs::exists(debian)) << "liblombok-java is not installed";
    TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path folder = home / ".m2" / "repository" / "org" / "projectlombok" / "lombok" / "1.18.24";
    fs::create_directories(folder);
    fs::copy_file(debian, folder / "lombok-1.18.24.jar");
    // A lombok.config alone marks the project as using Lombok; there is no build file here to name
    // a version.
    write_file(dir.path() / "app" / "lombok.config", "lombok.addLombokGeneratedAnnotation = true\n");
    JdtlsFixture fx;
    fx.env.home = home;
    // The fixture's root and home are replaced before prepare reads them.
    fx.root = dir.path() / "app";
    auto launch = fx.prepare("/usr/bin/jdtls", {});
    // With no JDK for a direct launch the arguments stay in the wrapper's form, so the agent
    // carries the --jvm-arg prefix.
    const std::string agent = "--jvm-arg=-javaagent:" + (folder / "lombok-1.18.24.jar").string();
    EXPECT_EQ(std::ranges::count(launch.spec.args, agent), 1);
    // The workspace folder carries the jar's hash too.
    auto data = std::ranges::find(launch.spec.args, "-data");
    ASSERT_NE(data, launch.spec.args.end());
    EXPECT_EQ(fs::path(*(data + 1)).filename().string().size(), 33u);
}

TEST(RuntimeJava, ProjectSettingsAndTriggerFiles) {
    TempDir dir;
    const fs::path prefs = dir.path() / "defaults.prefs";
    // Blanks and the carriage return are trimmed from the first value. "fatal" is not an accepted
    // severity and "other" is not a wanted key, so one entry remains.
    write_file(prefs,
               "org.eclipse.jdt.core.compiler.problem.forbiddenReference = error \r\n"
               "org.eclipse.jdt.core.compiler.problem.discouragedReference=fatal\nother=warning\n");
    LanguageServerConfig spec;
    spec.args = {"--jvm-arg=-Djava.import.generatesMetadataFilesAtProjectRoot=false"};
    spec.initialization_options =
        json{{"settings", {{"java", {{"settings", {{"url", path_to_file_uri(prefs)}}}}}}}};
    EXPECT_EQ(desired_project_settings(spec),
              (std::map<std::string, std::string>{
                  {"org.eclipse.jdt.core.compiler.problem.forbiddenReference", "error"}}));
    // The same property is now given twice and the later value wins. With metadata files allowed
    // at the project root, no settings are asked for.
    spec.args.push_back("--jvm-arg=-Djava.import.generatesMetadataFilesAtProjectRoot=true");
    EXPECT_TRUE(desired_project_settings(spec).empty());

    write_file(dir.path() / "maven" / "pom.xml", "<project/>");
    write_file(dir.path() / "configured" / "pom.xml", "<project/>");
    fs::create_directories(dir.path() / "configured" / ".settings");
    EXPECT_TRUE(needs_project_settings(dir.path() / "maven"));
    // An existing .settings folder means the project has its own configuration, which is left
    // alone.
    EXPECT_FALSE(needs_project_settings(dir.path() / "configured"));
    EXPECT_EQ(project_uri_to_path("file:/w/app"), fs::path("/w/app"));

    // Null options are replaced by an object. Of the three paths, Notes.txt and B.JAVA are not put
    // in the list.
    json params = {{"initializationOptions", nullptr}};
    add_trigger_files(params, {"/w/A.java", "/w/Notes.txt", "/w/B.JAVA"});
    EXPECT_EQ(params["initializationOptions"], (json{{"triggerFiles", {"file:///w/A.java"}}}));
    // A triggerFiles value that is already there is kept, even when it is an empty array.
    json kept = {{"initializationOptions", {{"triggerFiles", json::array()}}}};
    add_trigger_files(kept, {"/w/A.java"});
    EXPECT_EQ(kept["initializationOptions"]["triggerFiles"], json::array());

    // The marker counts in a comment that opens the text, here after one blank line. Behind a
    // package line, or after twelve blank lines as in the last case, it is refused.
    EXPECT_TRUE(is_decompiled_class_text("\n/*\n * Decompiled with CFR 0.152.\n */\npackage x;\n"));
    EXPECT_FALSE(is_decompiled_class_text("package x;\n// Decompiled with CFR\n"));
    EXPECT_FALSE(is_decompiled_class_text(std::string(12, '\n') + "// decompiled with procyon\n"));
}

}  // namespace
}  // namespace tarnwick::editor::lsp::runtimes
