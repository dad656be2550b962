/*
 * Prepares and shortens the launch of the Java language server and, once it runs, brings project
 * settings in line. prepare_jdtls_launch edits the launch in place: it fills in initialization
 * options, wrapper arguments and JAVA_HOME, or leaves a warning. direct_jdtls_launch runs after
 * it, since it reads those arguments and that JAVA_HOME, and swaps the wrapper script for a plain
 * java command when the install and the JDK can be resolved. sync_java_project_settings works from
 * the finished config: it finds the preference file through the same settings and sends its values
 * to Maven projects that have no .settings folder. Both launch steps leave servers with another
 * name alone.
 */
#include "editor/lsp/runtimes/jdtls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/utf8.h"
#include "editor/lsp/runtimes/files.h"
#include "editor/lsp/runtimes/lombok.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kJvmArg = "--jvm-arg=";
// prepare_jdtls_launch sets this property and desired_project_settings reads it back to decide
// whether projects need syncing, so both must spell it the same way.
constexpr std::string_view kMetadataOption = "java.import.generatesMetadataFilesAtProjectRoot";
constexpr std::string_view kZip64Key = "-Djdk.util.zip.disableZip64ExtraFieldValidation";
constexpr std::string_view kForbidden = "org.eclipse.jdt.core.compiler.problem.forbiddenReference";
constexpr std::string_view kDiscouraged = "org.eclipse.jdt.core.compiler.problem.discouragedReference";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of a non-ASCII path are where char is signed.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string incomplete_jdk_warning(const fs::path& home) {
    return "The language server JDK (" + path_text(home) +
           ") must be a full JDK with jdk.compiler, jdk.jdi and jdk.unsupported for Java language support "
           "and "
           "debugging. jdtls needs JDK " +
           std::to_string(kJdtlsMinimumJava) + " or newer: install one, or point JAVA_HOME at a full JDK.";
}

// A list that is not empty can still end here, because its JDKs may be new enough but incomplete;
// the majors in the message are therefore not all below the minimum.
std::string missing_jdk_warning(const std::vector<Jdk>& jdks) {
    std::string finding = "no JDK was found";
    if (!jdks.empty()) {
        finding = "found JDK ";
        bool first = true;
        for (auto major : jdk_majors(jdks)) {
            if (!first) finding += ", ";
            finding += std::to_string(major);
            first = false;
        }
    }
    return "jdtls needs JDK " + std::to_string(kJdtlsMinimumJava) + " or newer to run (" + finding +
           "). Install one, or point JAVA_HOME at it; the project can still target an older Java version.";
}

// Failures are only logged, so the launch goes on without the file. The settings URL still names
// it, and desired_project_settings then finds nothing to read.
void write_compiler_defaults(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        app::log_error("[lsp] jdtls: cannot write compiler defaults: " + ec.message());
        return;
    }
    // An up-to-date file is left untouched; a missing or different one is written again.
    if (read_utf8_file(file) == std::optional<std::string>(jdtls_compiler_defaults())) return;
    if (auto written = app::write_file_atomic(file, jdtls_compiler_defaults(), true); !written)
        app::log_error("[lsp] jdtls: cannot write compiler defaults: " + written.error().message);
}

// Gates direct_jdtls_launch: a program under another name may do work of its own, so it is started
// as it is. Case is ignored, so "JDTLS.BAT" counts too.
bool is_wrapper_name(const fs::path& program) {
    const std::string name = ascii_lower(path_text(normalized(program).filename()));
    return name == "jdtls" || name == "jdtls.py" || name == "jdtls.bat" || name == "jdtls.cmd";
}

// What a direct start needs: the executable to run, the JDK folder to check for completeness, and
// the major that decides on the XML limits in jdtls_java_args.
struct JavaRuntime {
    fs::path java;
    fs::path home;
    std::uint32_t major = 0;
};

// Picks the JDK for a direct start. A --java-executable decides alone: if no JDK can be read from
// its folder, JAVA_HOME is not tried as a fallback and the result is empty, which keeps the
// wrapper.
std::optional<JavaRuntime> wrapper_runtime(const LanguageServerConfig& spec) {
    const WrapperArgs wrapper = parse_wrapper_args(spec.args);
    std::optional<JavaRuntime> runtime;
    if (wrapper.java_executable) {
        const fs::path java(*wrapper.java_executable);
        // The JDK folder lies two levels above the executable: /opt/jdk/bin/java gives /opt/jdk.
        // The path the user gave stays the one to run.
        if (auto jdk = read_jdk(java.parent_path().parent_path()))
            runtime = JavaRuntime{java, jdk->home, jdk->major};
    } else if (auto it = spec.env.find("JAVA_HOME"); it != spec.env.end()) {
        if (auto jdk = read_jdk(it->second))
            runtime = JavaRuntime{jdk->home / "bin" / "java", jdk->home, jdk->major};
    }
    if (runtime && !regular_file_at(runtime->java)) return std::nullopt;
    return runtime;
}

#if defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
// Any other architecture gets this name too; config_folder_names only tells aarch64 apart, so it
// leads to the plain folder.
constexpr std::string_view kArch = "x86_64";
#endif

}  // namespace

std::string_view jdtls_compiler_defaults() {
    // Static, so the returned view stays valid after the call.
    static const std::string content =
        std::string(kForbidden) + "=warning\n" + std::string(kDiscouraged) + "=warning\n";
    return content;
}

fs::path jdtls_compiler_defaults_file(const fs::path& data_folder) {
    return data_folder / "lsp" / "jdtls" / "compiler-defaults.prefs";
}

// Splits wrapper arguments into JVM options, the java executable, the data folder and the rest,
// which keeps its order. Options with a value are read both as one argument ("--jvm-arg=-Xmx1G")
// and as two ("--jvm-arg", "-Xmx1G"). JVM options add up, while for the executable and the data
// folder the last one wins. A "--jvm-arg" at the very end has no value and is dropped.
WrapperArgs parse_wrapper_args(const std::vector<std::string>& args) {
    WrapperArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_next = i + 1 < args.size();
        if (arg.starts_with(kJvmArg)) {
            out.jvm_args.push_back(arg.substr(kJvmArg.size()));
        } else if (arg == "--jvm-arg") {
            if (has_next) out.jvm_args.push_back(args[++i]);
        } else if (arg.starts_with("--java-executable=")) {
            out.java_executable = arg.substr(18);
        } else if (arg == "--java-executable") {
            // Without a following value this also clears an executable given earlier.
            out.java_executable = has_next ? std::optional(args[++i]) : std::nullopt;
        } else if (arg == "-data") {
            out.data = has_next ? std::optional(args[++i]) : std::nullopt;
        } else if (arg.starts_with("-data=")) {
            // The wrapper's version switches matched below are consumed without effect, since java
            // itself would not know them and they must not land in the rest.
            out.data = arg.substr(6);
        } else if (arg == "--validate-java-version" || arg == "--no-validate-java-version") {
        } else {
            out.rest.push_back(arg);
        }
    }
    return out;
}

// Maps a JVM option to the thing it controls, so that different spellings of one setting collide.
// "-XX:MaxRAMPercentage=50" and "-Xmx4G" both give "Xmx", "-XX:+UseG1GC" gives "collector",
// "-Dfoo=bar" gives "D:foo" and "-XX:GCTimeRatio=4" gives "XX:GCTimeRatio". Options of other forms
// have no key and so never displace a default.
std::optional<std::string> jvm_option_key(std::string_view option) {
    if (option.starts_with("-XX:")) {
        std::string_view flag = option.substr(4);
        while (flag.starts_with('+') || flag.starts_with('-')) flag.remove_prefix(1);
        // Without a "=", find returns npos and substr keeps the whole flag, which is what switches
        // such as UseParallelGC need.
        flag = flag.substr(0, flag.find('='));
        if (flag == "MaxRAM" || flag == "MaxHeapSize" || flag == "MaxRAMFraction" ||
            flag == "MaxRAMPercentage")
            return "Xmx";
        if (flag == "InitialHeapSize" || flag == "InitialRAMFraction" || flag == "InitialRAMPercentage")
            return "Xms";
        if (flag.size() >= 6 && flag.starts_with("Use") && flag.ends_with("GC")) return "collector";
        return "XX:" + std::string(flag);
    }
    // The count drops the two characters of "-D". For "-Dfoo" without "=" it is npos - 2, which
    // substr cuts down to the end of the text.
    if (option.starts_with("-D")) return "D:" + std::string(option.substr(2, option.find('=') - 2));
    if (option.size() >= 5 && option.starts_with("-Xlog")) return "Xlog";
    if (option.size() >= 4 && option.starts_with("-Xmx")) return "Xmx";
    if (option.size() >= 4 && option.starts_with("-Xms")) return "Xms";
    return std::nullopt;
}

// A new entry must have a form that jvm_option_key recognises, otherwise the value() call in
// default_jvm_options throws.
const std::vector<std::string>& jdtls_default_jvm_options() {
    static const std::vector<std::string> options = {"-XX:+UseParallelGC",
                                                     "-XX:GCTimeRatio=4",
                                                     "-XX:AdaptiveSizePolicyWeight=90",
                                                     "-Dsun.zip.disableMemoryMapping=true",
                                                     "-Xmx2G",
                                                     "-Xms100m",
                                                     "-Xlog:disable",
                                                     "-DDetectVMInstallationsJob.disabled=true",
                                                     "-Daether.dependencyCollector.impl=bf"};
    return options;
}

// Returns the defaults whose key no user option shares. With a user "-XX:+UseG1GC", the parallel
// collector goes because its key matches, and its two tuning flags go with it, which leaves six of
// the nine defaults.
std::vector<std::string> default_jvm_options(const std::vector<std::string>& user_options) {
    std::vector<std::string> keys;
    for (const auto& option : user_options)
        if (auto key = jvm_option_key(option)) keys.push_back(std::move(*key));
    const bool collector = std::ranges::find(keys, "collector") != keys.end();
    std::vector<std::string> kept;
    for (const auto& option : jdtls_default_jvm_options()) {
        const std::string key = jvm_option_key(option).value();  // every default is keyed
        if (std::ranges::find(keys, key) != keys.end()) continue;
        // The time ratio and the size policy weight are meant for the default collector, so they
        // are dropped once the user picks one, although their own keys do not match.
        if (collector &&
            (key == "collector" || key == "XX:GCTimeRatio" || key == "XX:AdaptiveSizePolicyWeight"))
            continue;
        kept.push_back(option);
    }
    return kept;
}

// Works on wrapper arguments, so it must run before direct_jdtls_launch rewrites them. The
// defaults go in front, leaving user options later on the command line. A second call adds
// nothing, since each default then finds its own key among the arguments.
void insert_default_jvm_options(std::vector<std::string>& args) {
    std::vector<std::string> front;
    for (const auto& option : default_jvm_options(parse_wrapper_args(args).jvm_args))
        front.push_back(std::string(kJvmArg) + option);
    args.insert(args.begin(), front.begin(), front.end());
}

// 64-bit FNV-1a, where unsigned overflow wraps as the algorithm expects. The text is always 16 hex
// digits, zero-padded, plus the terminator that makes the buffer 17. The result becomes part of
// workspace folder names, so a different hash would point existing projects at new, empty
// workspaces.
std::string path_hash_text(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// The workspace depends on the root, the Lombok jar and the configured source paths, so changing
// one of them gives the server a fresh folder instead of state built under other conditions. The
// forms are "<hash>", "<hash>-<hash>" with Lombok, and either of them followed by
// "-sources-<hash>".
std::string workspace_folder_name(const fs::path& root, const std::optional<fs::path>& lombok_jar,
                                  const std::optional<json>& settings) {
    std::string name = path_hash_text(path_text(root));
    if (lombok_jar) name += "-" + path_hash_text(path_text(*lombok_jar));
    const json::json_pointer pointer("/java/project/sourcePaths");
    if (settings && settings->is_object() && settings->contains(pointer))
        name += "-sources-" + path_hash_text(settings->at(pointer).dump());
    return name;
}

// Missing options, or options that are not an object, count as an empty object, so the merge
// always has an object to work on.
void overlay_initialization_options(LanguageServerConfig& spec, const json& value) {
    json options = spec.initialization_options && spec.initialization_options->is_object()
                       ? *spec.initialization_options
                       : json::object();
    merge_json(options, value);
    spec.initialization_options = std::move(options);
}

json java_runtime_list(const std::vector<Jdk>& jdks) {
    std::map<std::uint32_t, const Jdk*> by_major;
    // try_emplace keeps the first JDK of each major, so the order of the input decides between
    // equals, while the map sorts the output by major. JDKs 21, 17 and another 17 give JavaSE-17
    // with the path of the first 17, then JavaSE-21.
    for (const auto& jdk : jdks) by_major.try_emplace(jdk.major, &jdk);
    json list = json::array();
    for (const auto& [major, jdk] : by_major) {
        if (major <= 7) continue;
        // Java 8 is the one version here with the old "1.x" name; from 9 on the plain major is
        // used.
        list.push_back({{"name", major == 8 ? std::string("JavaSE-1.8") : "JavaSE-" + std::to_string(major)},
                        {"path", path_text(jdk->home)}});
    }
    return list;
}

// Expects the program in a subfolder of the install: /opt/jdtls/bin/jdtls gives /opt/jdtls, or its
// libexec folder if only that one holds plugins. A bare name or "bin/jdtls" has too few parents
// and gives nothing.
std::optional<fs::path> jdtls_install_folder(const fs::path& program) {
    const fs::path path = normalized(program);
    if (!path.has_parent_path() || !path.parent_path().has_parent_path()) return std::nullopt;
    const fs::path candidate = path.parent_path().parent_path();
    for (const auto& folder : {candidate, candidate / "libexec"})
        if (folder_at(folder / "plugins")) return folder;
    return std::nullopt;
}

// The order is the order of preference: on aarch64 the _arm folder comes first and the plain one
// serves installs without it.
std::vector<std::string> config_folder_names(std::string_view os, std::string_view arch) {
    const std::string base = os == "macos" ? "config_mac" : os == "windows" ? "config_win" : "config_linux";
    if (arch == "aarch64") return {base + "_arm", base};
    return {base};
}

// Needs both a launcher jar and a configuration folder with a config.ini; if either is absent the
// result is empty and the caller keeps the wrapper.
std::optional<JdtlsLayout> jdtls_layout(const fs::path& install, std::string_view os, std::string_view arch) {
    std::optional<fs::path> jar;
    if (regular_file_at(install / "plugins" / "org.eclipse.equinox.launcher.jar")) {
        jar = install / "plugins" / "org.eclipse.equinox.launcher.jar";
    } else {
        std::error_code ec;
        fs::directory_iterator it(install / "plugins", ec);
        if (ec) return std::nullopt;
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // The underscore in the prefix keeps out platform fragments, whose names go on with a
            // dot, such as org.eclipse.equinox.launcher.gtk. Names that are not valid UTF-8 are
            // skipped, as the path later becomes an argument text.
            const std::string name = it->path().filename().native();
            if (!app::is_valid_utf8(name) || !name.starts_with("org.eclipse.equinox.launcher_") ||
                !name.ends_with(".jar"))
                continue;
            // With several matches the last in path order wins, so the choice does not depend on
            // the order in which the directory is listed.
            if (!jar || jar->compare(it->path()) < 0) jar = it->path();
        }
    }
    if (!jar) return std::nullopt;
    for (const auto& name : config_folder_names(os, arch))
        if (regular_file_at(install / name / "config.ini")) return JdtlsLayout{*jar, install / name};
    return std::nullopt;
}

// Builds the java command line in the order java demands: JVM options, then -jar and the launcher,
// then what the server itself reads. A JVM option placed after the jar would reach the server as a
// program argument.
std::vector<std::string> jdtls_java_args(const JdtlsLayout& layout, std::uint32_t major,
                                         const std::vector<std::string>& args) {
    const WrapperArgs wrapper = parse_wrapper_args(args);
    std::vector<std::string> out;
    // From JDK 24 on the XML limits are lifted; the JDK reads 0 as no limit.
    if (major > 23) {
        out.push_back("-Djdk.xml.maxGeneralEntitySizeLimit=0");
        out.push_back("-Djdk.xml.totalEntitySizeLimit=0");
    }
    for (const char* arg :
         {"-Declipse.application=org.eclipse.jdt.ls.core.id1", "-Dosgi.bundles.defaultStartLevel=4",
          "-Declipse.product=org.eclipse.jdt.ls.core.product", "-Dosgi.checkConfiguration=true"})
        out.emplace_back(arg);
    out.push_back("-Dosgi.sharedConfiguration.area=" + path_text(layout.config_folder));
    for (const char* arg :
         {"-Dosgi.sharedConfiguration.area.readOnly=true", "-Dosgi.configuration.cascaded=true",
          "--add-modules=ALL-SYSTEM", "--add-opens", "java.base/java.util=ALL-UNNAMED", "--add-opens",
          "java.base/java.lang=ALL-UNNAMED"})
        out.emplace_back(arg);
    // User and default JVM options follow the fixed ones, so a repeated -D property takes the
    // later value.
    out.insert(out.end(), wrapper.jvm_args.begin(), wrapper.jvm_args.end());
    out.push_back("-jar");
    out.push_back(path_text(layout.launcher_jar));
    if (wrapper.data) {
        out.push_back("-data");
        out.push_back(*wrapper.data);
    }
    out.insert(out.end(), wrapper.rest.begin(), wrapper.rest.end());
    return out;
}

// Turns the configured entry into one that can start. The steps depend on each other: the user's
// options are saved before the defaults are laid in, Lombok is settled before the workspace name
// is built from it, and the JVM defaults are chosen after the other JVM arguments, except the zip
// one, are in place.
void prepare_jdtls_launch(const LaunchEnvironment& env, PreparedLaunch& launch, const fs::path& root,
                          const std::vector<Jdk>& jdks, const std::optional<Jdk>& pinned) {
    LanguageServerConfig& spec = launch.spec;
    if (spec.name != "jdtls") return;
    auto& args = spec.args;
    // 1, 2: the compiler defaults, which the entry's own options win over.
    const fs::path prefs = jdtls_compiler_defaults_file(env.data_folder);
    write_compiler_defaults(prefs);
    // A copy taken before the defaults go in; merging it again afterwards lets the user's values
    // replace them.
    const auto own_options = spec.initialization_options;
    overlay_initialization_options(spec,
                                   {{"settings", {{"java", {{"settings", {{"url", path_text(prefs)}}}}}}}});
    if (own_options) overlay_initialization_options(spec, *own_options);
    // 3: an agent the user gave, else the project's Lombok.
    std::optional<fs::path> lombok;
    bool user_agent = false;
    for (const auto& arg : args) {
        // Searched inside the argument, so "-javaagent:" is found bare as well as behind
        // "--jvm-arg="; 11 is its length. Agents whose path does not mention lombok are passed
        // over and do not stop the project's own Lombok from being looked up.
        const auto at = arg.find("-javaagent:");
        if (at == std::string::npos) continue;
        const std::string jar = arg.substr(at + 11);
        if (ascii_lower(jar).find("lombok") == std::string::npos) continue;
        lombok = jar;
        user_agent = true;
        break;
    }
    if (!user_agent) lombok = find_lombok_agent(env.home, root);
    // 4 to 8.
    if (std::ranges::find(args, "-data") == args.end()) {
        // The name includes the Lombok jar, whether it came from the user or the project, so this
        // has to follow the lookup above.
        args.push_back("-data");
        args.push_back(path_text(env.data_folder / "lsp" / "jdtls" /
                                 workspace_folder_name(root, lombok, spec.settings)));
    }
    if (std::ranges::none_of(
            args, [](const std::string& arg) { return arg.find(kMetadataOption) != std::string::npos; }))
        args.push_back(std::string(kJvmArg) + "-D" + std::string(kMetadataOption) + "=false");
    // An agent from the user is in the arguments already; adding it here would load it twice.
    if (!user_agent && lombok) args.push_back(std::string(kJvmArg) + "-javaagent:" + path_text(*lombok));
    insert_default_jvm_options(args);
    // Looks for the key in both spellings of a JVM argument. Only the name before "=" counts, so a
    // user's "=false" also stops the default from being added.
    bool zip64 = false;
    for (std::size_t i = 0; i < args.size() && !zip64; ++i) {
        std::string_view option;
        if (args[i].starts_with(kJvmArg)) {
            option = std::string_view(args[i]).substr(kJvmArg.size());
        } else if (i > 0 && args[i - 1] == "--jvm-arg") {
            option = args[i];
        } else {
            continue;
        }
        zip64 = option.substr(0, option.find('=')) == kZip64Key;
    }
    if (!zip64) args.push_back(std::string(kJvmArg) + std::string(kZip64Key) + "=true");
    // 9: the JDK the server runs on.
    if (auto it = spec.env.find("JAVA_HOME"); it != spec.env.end()) {
        // A JAVA_HOME in the entry is never replaced here. It only earns a warning, and only if it
        // reads as a JDK but lacks parts; the warning in turn keeps direct_jdtls_launch from
        // acting.
        if (auto jdk = read_jdk(it->second); jdk && !jdk_is_complete(jdk->home))
            launch.warning = incomplete_jdk_warning(jdk->home);
    } else {
        // Takes the first match in list order, not the newest, so the order of the list expresses
        // preference.
        auto usable = std::ranges::find_if(
            jdks, [](const Jdk& jdk) { return jdk.major >= kJdtlsMinimumJava && jdk_is_complete(jdk.home); });
        if (usable != jdks.end()) {
            spec.env["JAVA_HOME"] = path_text(usable->home);
        } else {
            launch.warning = missing_jdk_warning(jdks);
        }
    }
    // 10: the runtimes the projects may target.
    json runtimes = java_runtime_list(jdks);
    if (pinned) {
        // Must be built exactly as in java_runtime_list, since entries are matched by name. Only
        // the pinned major counts: the entry keeps its own path, and without an entry of that
        // major no runtime becomes the default.
        const std::string name =
            pinned->major == 8 ? "JavaSE-1.8" : "JavaSE-" + std::to_string(pinned->major);
        for (auto& entry : runtimes)
            if (entry["name"] == name) entry["default"] = true;
    }
    if (!runtimes.empty())
        overlay_initialization_options(
            spec, {{"settings", {{"java", {{"configuration", {{"runtimes", runtimes}}}}}}}});
}

// Replaces the wrapper by java itself. Until the last two statements the program and arguments are
// untouched, so each early return leaves a working wrapper launch. Afterwards the arguments are no
// longer in wrapper form, and a repeated call stops at the name check because the program is then
// java.
void direct_jdtls_launch(PreparedLaunch& launch) {
    if (launch.spec.name != "jdtls" || launch.warning) return;
    if (!is_wrapper_name(launch.program)) return;
    auto install = jdtls_install_folder(launch.program);
    if (!install) return;
    auto layout = jdtls_layout(*install, "linux", kArch);
    if (!layout) return;
    auto runtime = wrapper_runtime(launch.spec);
    if (!runtime) return;
    if (!jdk_is_complete(runtime->home)) {
        launch.warning = incomplete_jdk_warning(runtime->home);
        return;
    }
    // Reads the old arguments in wrapper form and replaces them as a whole; the program changes
    // last, since the install folder was derived from it.
    launch.spec.args = jdtls_java_args(*layout, runtime->major, launch.spec.args);
    launch.program = runtime->java;
}

// ---- after the start ----

std::vector<std::string> trigger_file_uris(const std::vector<fs::path>& paths) {
    std::vector<std::string> uris;
    for (const auto& path : paths) {
        if (path.extension() != ".java") continue;
        const std::string uri = path_to_file_uri(path);
        if (uri.empty()) break;
        uris.push_back(uri);
    }
    return uris;
}

void add_trigger_files(json& params, const std::vector<fs::path>& open_paths) {
    auto uris = trigger_file_uris(open_paths);
    // Indexing creates the key, so params holds "initializationOptions", null if it was absent,
    // even when there are no files to add.
    json& options = params["initializationOptions"];
    if (uris.empty()) return;
    // A triggerFiles entry from the configuration stands as it is.
    if (options.is_object() && options.contains("triggerFiles")) return;
    if (!options.is_object()) options = json::object();
    options["triggerFiles"] = uris;
}

// Merges in rising priority: the "settings" of the initialization options, then a nested
// "settings" object in the configured settings, then the configured settings themselves.
json effective_server_settings(const LanguageServerConfig& spec) {
    json result = json::object();
    if (spec.initialization_options && spec.initialization_options->is_object())
        if (auto it = spec.initialization_options->find("settings"); it != spec.initialization_options->end())
            result = *it;
    if (spec.settings) {
        if (spec.settings->is_object())
            if (auto it = spec.settings->find("settings"); it != spec.settings->end())
                merge_json(result, *it);
        merge_json(result, *spec.settings);
    }
    return result;
}

// The values projects should have, or an empty map when there is nothing to sync: metadata files
// are not switched off, the preference file is not named or cannot be read, or it has no usable
// line.
std::map<std::string, std::string> desired_project_settings(const LanguageServerConfig& spec) {
    std::map<std::string, std::string> desired;
    bool metadata_off = false;
    const std::string prefix = "-D" + std::string(kMetadataOption) + "=";
    // Read from the back because the last setting of a property is the one the JVM uses. The
    // prefix is optional: it is there while the wrapper is used and gone after
    // direct_jdtls_launch.
    for (auto it = spec.args.rbegin(); it != spec.args.rend(); ++it) {
        std::string_view arg = *it;
        if (arg.starts_with(kJvmArg)) arg.remove_prefix(kJvmArg.size());
        if (!arg.starts_with(prefix)) continue;
        metadata_off = arg.substr(prefix.size()) == "false";
        break;
    }
    if (!metadata_off) return desired;
    const json settings = effective_server_settings(spec);
    const json::json_pointer pointer("/java/settings/url");
    if (!settings.is_object() || !settings.contains(pointer) || !settings.at(pointer).is_string())
        return desired;
    const std::string url = settings.at(pointer).get<std::string>();
    // The setting may hold a file URI or a plain path; whatever does not parse as a URI is taken
    // as a path.
    const fs::path file = file_uri_to_path(url).value_or(fs::path(url));
    auto text = read_utf8_file(file);
    if (!text) return desired;
    for (std::string_view line : text_lines(*text)) {
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto key = app::trim_ascii_space(line.substr(0, equals));
        const auto value = app::trim_ascii_space(line.substr(equals + 1));
        // Only the two known keys with a known severity pass, so other preferences in a user's
        // file are not sent to projects. "key = error" works, as both sides are trimmed, and of
        // several valid lines for a key the last wins.
        if ((key == kForbidden || key == kDiscouraged) &&
            (value == "info" || value == "error" || value == "ignore" || value == "warning"))
            desired[std::string(key)] = std::string(value);
    }
    return desired;
}

// True only if .settings is known to be absent: any other error, such as denied access, counts as
// present. symlink_status does not follow links, so a dangling link counts as present too.
bool needs_project_settings(const fs::path& folder) {
    if (!regular_file_at(folder / "pom.xml")) return false;
    std::error_code ec;
    (void)fs::symlink_status(folder / ".settings", ec);
    return ec == std::errc::no_such_file_or_directory;
}

std::optional<fs::path> project_uri_to_path(std::string_view text) {
    std::string uri(text);
    if (uri.starts_with("file:") && !std::string_view(uri).substr(5).starts_with("//"))
        uri = "file://" + uri.substr(5);
    return file_uri_to_path(uri);
}

bool is_decompiled_class_text(std::string_view text) {
    static constexpr std::string_view kMarkers[] = {
        "source code is unavailable, and was generated by the fernflower decompiler.",
        "source code is decompiled from a .class file using fernflower decompiler", "decompiled with cfr",
        "decompiled with procyon"};
    const auto lines = text_lines(text);
    // Only the leading comment is searched, at most 12 lines. The first line that is neither blank
    // nor a comment ends the search, so a marker inside code or a string does not count. Markers
    // are lower case because each line is lowered before the prefix test.
    for (std::size_t i = 0; i < lines.size() && i < 12; ++i) {
        const std::string_view line_text = lines[i];
        std::string_view line = app::trim_ascii_space(line_text);
        if (!line.empty() && !line.starts_with("//") && !line.starts_with("/*") && !line.starts_with("*"))
            return false;
        while (line.starts_with('/')) line.remove_prefix(1);
        while (line.starts_with('*')) line.remove_prefix(1);
        const std::string lower = ascii_lower(app::trim_ascii_space(line));
        for (auto marker : kMarkers)
            if (lower.starts_with(marker)) return true;
    }
    return false;
}

namespace {

json execute_command_params(std::string name, json arguments) {
    return {{"arguments", std::move(arguments)}, {"command", std::move(name)}};
}

// Extra keys in the answer are ignored. An answer that is not an object never matches, which leads
// to an update.
bool settings_match(const json& current, const std::map<std::string, std::string>& desired) {
    if (!current.is_object()) return false;
    for (const auto& entry : desired) {
        auto it = current.find(entry.first);
        if (it == current.end() || *it != entry.second) return false;
    }
    return true;
}

json desired_keys(const std::map<std::string, std::string>& desired) {
    json keys = json::array();
    for (const auto& entry : desired) keys.push_back(entry.first);
    return keys;
}

json desired_object(const std::map<std::string, std::string>& desired) {
    json object = json::object();
    for (const auto& entry : desired) object[entry.first] = entry.second;
    return object;
}

// Entries that are not strings or not file URIs are skipped, because the check has to look at a
// folder on disk.
bool project_needs_settings(const json& project) {
    if (!project.is_string()) return false;
    auto folder = project_uri_to_path(project.get<std::string>());
    return folder && needs_project_settings(*folder);
}

}  // namespace

// Asks for the projects, then handles them one after another: read the settings, compare, and
// update only on a difference. The connection and the config are taken by value because the
// coroutine frame must own them while it is suspended. Nothing is sent when there are no desired
// values.
asio::awaitable<void> sync_java_project_settings(std::shared_ptr<RpcConnection> connection,
                                                 LanguageServerConfig spec) {
    const auto desired = desired_project_settings(spec);
    if (desired.empty()) co_return;
    // Named: GCC 12 cannot keep a string literal across a co_await.
    const std::string method = "workspace/executeCommand";
    const std::string get_all = "java.project.getAll", get = "java.project.getSettings",
                      update = "java.project.updateSettings";
    auto projects =
        co_await send_request(connection, method, execute_command_params(get_all, json::array()), 60s);
    if (!projects || !projects->is_array()) co_return;
    const json keys = desired_keys(desired);
    const json wanted = desired_object(desired);
    for (std::size_t i = 0; i < projects->size(); ++i) {
        const json project = (*projects)[i];
        if (!project_needs_settings(project)) continue;
        json get_arguments = json::array();
        get_arguments.push_back(project);
        get_arguments.push_back(keys);
        auto current =
            co_await send_request(connection, method, execute_command_params(get, get_arguments), 60s);
        // A project whose settings cannot be read is skipped, and the loop goes on with the next
        // one.
        if (!current || settings_match(*current, desired)) continue;
        json update_arguments = json::array();
        update_arguments.push_back(project);
        update_arguments.push_back(wanted);
        auto updated =
            co_await send_request(connection, method, execute_command_params(update, update_arguments), 60s);
        ignore_failure(updated,
                       "a project the server does not update keeps its settings until the next start");
    }
}

}  // namespace tarnwick::editor::lsp::runtimes
