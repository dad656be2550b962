// CMake: configure, build and test per build folder, and a build and a run per executable target
// that the file-based API's reply (left by an earlier cmake run) names. No query is written.
#include <algorithm>

#include "runconfig/detect_parts.h"

namespace tarnwick::runconfig::detect {

// Picks the configuration passed to the build and test commands: Debug if the cache lists it, else
// the first non-empty entry, else Debug. "Release;RelWithDebInfo" gives Release, while
// "Release;Debug" gives Debug. A cache without the line, or an empty text for a build folder not
// yet configured, also gives Debug.
std::string cmake_build_type(std::string_view cache) {
    constexpr std::string_view key = "CMAKE_CONFIGURATION_TYPES:STRING=";
    for (const auto line : text_lines(cache)) {
        if (!line.starts_with(key)) continue;
        auto rest = line.substr(key.size());
        std::optional<std::string_view> first;
        while (true) {
            const auto semi = rest.find(';');
            const auto piece = rest.substr(0, semi);
            if (piece == "Debug") return "Debug";
            if (!first && !piece.empty()) first = piece;
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
        return first ? std::string(*first) : "Debug";
    }
    return "Debug";
}

namespace {

// A reply file by its plain name: a folder part, a drive or a parent step is refused.
std::optional<Json> read_reply_json(const fs::path& reply, const Json& name) {
    if (!name.is_string()) return std::nullopt;
    const fs::path file(name.get<std::string>());
    // The name comes from the contents of another reply file and is joined to the reply folder, so
    // it must be one plain component to stay inside that folder.
    if (file.empty() || file.has_root_path() || file.has_parent_path() || file == "." || file == "..")
        return std::nullopt;
    return read_json_file(reply / file);
}

std::string slashed(std::string text) {
    std::ranges::replace(text, '\\', '/');
    return text;
}

void add_run_before_launch(RunConfig& config, std::string target) {
    // `target` is the id of another configuration, so it must match, letter for letter, an id
    // given out in this detector.
    config.options.before_launch.push_back({BeforeLaunchKind::run, std::move(target)});
}

// Follows the reply from its index to the codemodel and on to one file per target. A break in the
// chain before the targets ends the search quietly, leaving the caller's configure, build and test
// entries as they are; a single unusable target is skipped.
void cmake_target_configs(const fs::path& root, const fs::path& build, const std::string& folder,
                          const std::string& base, Configs& out) {
    const fs::path reply = build / ".cmake" / "api" / "v1" / "reply";
    std::optional<fs::path> index;
    std::error_code ec;
    fs::directory_iterator it(reply, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto name = path_text(it->path().filename());
        // Old index files may lie beside the current one. CMake names them so that the greatest
        // name is the latest.
        if (name.starts_with("index-") && name.ends_with(".json") && (!index || *index < it->path()))
            index = it->path();
    }
    if (!index) return;
    const auto index_value = read_json_file(*index);
    if (!index_value) return;
    const auto& objects = json_member(*index_value, "objects");
    if (!objects.is_array()) return;
    // The reply may hold several kinds of object and versions. The fields read below belong to
    // major version 2 of the codemodel, so another major is not tried.
    const auto object = std::ranges::find_if(objects, [](const Json& o) {
        const auto& major = json_member(json_member(o, "version"), "major");
        return json_member(o, "kind") == "codemodel" && major.is_number_integer() &&
               major.get<std::int64_t>() == 2;
    });
    if (object == objects.end()) return;
    const auto codemodel = read_reply_json(reply, json_member(*object, "jsonFile"));
    if (!codemodel) return;
    const auto& configurations = json_member(*codemodel, "configurations");
    if (!configurations.is_array()) return;
    const auto& source = json_member(json_member(*codemodel, "paths"), "source");
    std::error_code source_ec, root_ec;
    // Both sides are resolved before the comparison, so a root reached through a link still
    // matches. A reply that names no source is taken to belong to this root.
    const auto canonical_source =
        fs::canonical(source.is_string() ? fs::path(source.get<std::string>()) : root, source_ec);
    const auto canonical_root = fs::canonical(root, root_ec);
    if (source_ec || root_ec || canonical_source != canonical_root) return;  // another source tree's reply
    const std::string canonical_text = slashed(path_text(canonical_source));
    for (const auto& configuration : configurations) {
        const auto& name_value = json_member(configuration, "name");
        const std::string conf = name_value.is_string() ? name_value.get<std::string>() : std::string();
        const auto& targets = json_member(configuration, "targets");
        if (!targets.is_array()) continue;
        for (const auto& ref : targets) {
            const auto target = read_reply_json(reply, json_member(ref, "jsonFile"));
            if (!target || json_member(*target, "type") != "EXECUTABLE") continue;
            const auto& target_name = json_member(*target, "name");
            const auto& artifacts = json_member(*target, "artifacts");
            if (!target_name.is_string() || !artifacts.is_array() || artifacts.empty()) continue;
            const auto& artifact = json_member(artifacts[0], "path");
            if (!artifact.is_string()) continue;
            const auto name = target_name.get<std::string>();
            // The configuration is part of the id because one target appears once per
            // configuration: "cmake:build:Debug:app" and "cmake:build:Release:app".
            const std::string id = base + ":" + conf + ":" + name;
            const std::string shown = " (" + folder + " " + conf + ")";
            std::vector<std::string> build_args = {"--build", folder, "--target", name};
            // The configuration name can be empty when no build type was set; "--config" is then
            // left out, as it would lack its value.
            if (!conf.empty()) build_args.insert(build_args.end(), {"--config", conf});
            out.push_back(make_run_config(id + ":build", "Build " + name + shown, "cmake", "cmake",
                                          std::move(build_args)));
            // The artifact path is normally relative to the build folder. If it is absolute,
            // joining keeps it as it stands. The first artifact is the one run.
            auto run = make_run_config(id, name + shown, "native",
                                       path_text(build / artifact.get<std::string>()), {});
            // The build entry pushed just above carries this id, so a run brings the executable up
            // to date first.
            add_run_before_launch(run, id + ":build");
            std::string sources;
            if (const auto& list = json_member(*target, "sources"); list.is_array())
                for (const auto& entry : list) {
                    const auto& path = json_member(entry, "path");
                    if (!path.is_string()) continue;
                    if (!sources.empty()) sources += '\n';
                    // Relative entries are placed under the resolved source folder, and the list
                    // is packed into one string with a line feed between paths.
                    sources += slashed(path_text(canonical_source / path.get<std::string>()));
                }
            run.options.params["cmakeSources"] = std::move(sources);
            if (source.is_string()) {
                // Keeps both spellings, as the reply wrote the folder and as it resolves, because
                // the two differ when a link is involved.
                run.options.params["cmakeSourceRoot"] = source.get<std::string>();
                run.options.params["cmakeCanonicalSourceRoot"] = canonical_text;
            }
            out.push_back(std::move(run));
        }
    }
}

}  // namespace

void detect_cmake_run_configs(const fs::path& root, Configs& out) {
    if (!is_file(root / "CMakeLists.txt")) return;
    std::vector<fs::path> builds;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // Looks at direct subfolders and takes a CMakeCache.txt as the sign of a configured build
    // folder. If none has one, "build" is assumed and the entries below are made for a folder that
    // may not exist yet.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_folder(it->path()) && is_file(it->path() / "CMakeCache.txt")) builds.push_back(it->path());
    if (builds.empty()) builds.push_back(root / "build");
    // Fixes the order of the build folders, which the directory listing leaves open.
    std::ranges::sort(builds);
    builds.erase(std::unique(builds.begin(), builds.end()), builds.end());
    for (const auto& build : builds) {
        // Forward slashes are used because this text goes into ids as well as command arguments;
        // "build" gives the base "cmake:build".
        const std::string folder = slashed(path_text(relative_to(root, build)));
        const std::string base = "cmake:" + folder;
        const auto cache = read_text(build / "CMakeCache.txt");
        const std::string type = cmake_build_type(cache ? std::string_view(*cache) : std::string_view());
        std::vector<std::string> configure_args = {"-S", ".", "-B", folder,
                                                   "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"};
        // Given on the first configure alone; once a cache exists, its own build type is left to
        // stand.
        if (!is_file(build / "CMakeCache.txt")) configure_args.push_back("-DCMAKE_BUILD_TYPE=Debug");
        auto configure = make_run_config(base + ":configure", "CMake Configure (" + folder + ")", "cmake",
                                         "cmake", std::move(configure_args));
        configure.options.params["buildDir"] = folder;
        out.push_back(std::move(configure));
        auto build_config = make_run_config(base + ":build", "CMake Build (" + folder + ")", "cmake", "cmake",
                                            {"--build", folder, "--config", type});
        // An unconfigured folder cannot be built, so the configure step is chained in front. As
        // the test depends on the build, testing such a folder runs configure, build and ctest in
        // turn.
        if (!is_file(build / "CMakeCache.txt")) add_run_before_launch(build_config, base + ":configure");
        out.push_back(std::move(build_config));
        auto test = make_run_config(base + ":test", "CTest (" + folder + ")", "cmake", "ctest",
                                    {"--test-dir", folder, "-C", type, "--output-on-failure"});
        add_run_before_launch(test, base + ":build");
        out.push_back(std::move(test));
        cmake_target_configs(root, build, folder, base, out);
    }
}

}  // namespace tarnwick::runconfig::detect
