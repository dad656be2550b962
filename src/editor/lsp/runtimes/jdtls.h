// The Java language server ("jdtls"): its wrapper launch fitted to the workbench (compiler defaults,
// a workspace folder per project, Lombok, default JVM options, a JDK of 21 or newer), the direct
// launch of its JVM when the installation is found, and what it is told after it starts (trigger
// files, the project compiler settings, decompiled class files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/environment.h"
#include "editor/lsp/runtimes/jdk.h"

namespace tarnwick::editor::lsp::runtimes {

inline constexpr std::uint32_t kJdtlsMinimumJava = 21;
// The preferences file's exact content (132 bytes).
std::string_view jdtls_compiler_defaults();
fs::path jdtls_compiler_defaults_file(const fs::path& data_folder);

struct WrapperArgs {
    std::vector<std::string> jvm_args;
    std::vector<std::string> rest;
    std::optional<std::string> java_executable;
    std::optional<std::string> data;
};
WrapperArgs parse_wrapper_args(const std::vector<std::string>& args);

// "collector", "Xmx", "XX:Name", "D:name"…; none for options that override nothing.
std::optional<std::string> jvm_option_key(std::string_view option);
const std::vector<std::string>& jdtls_default_jvm_options();
// The defaults the user's own JVM options leave standing, in table order.
std::vector<std::string> default_jvm_options(const std::vector<std::string>& user_options);
void insert_default_jvm_options(std::vector<std::string>& args);

// 64-bit FNV-1a of the UTF-8 bytes, 16 lowercase hex digits.
std::string path_hash_text(std::string_view text);
std::string workspace_folder_name(const fs::path& root, const std::optional<fs::path>& lombok_jar,
                                  const std::optional<nlohmann::json>& settings);
void overlay_initialization_options(LanguageServerConfig& spec, const nlohmann::json& value);
nlohmann::json java_runtime_list(const std::vector<Jdk>& jdks);

struct JdtlsLayout {
    fs::path launcher_jar;
    fs::path config_folder;
};
std::optional<fs::path> jdtls_install_folder(const fs::path& program);
std::vector<std::string> config_folder_names(std::string_view os, std::string_view arch);
std::optional<JdtlsLayout> jdtls_layout(const fs::path& install, std::string_view os, std::string_view arch);
std::vector<std::string> jdtls_java_args(const JdtlsLayout& layout, std::uint32_t major,
                                         const std::vector<std::string>& args);

// Both change the prepared launch; only for the entry named "jdtls".
void prepare_jdtls_launch(const LaunchEnvironment& env, PreparedLaunch& launch, const fs::path& root,
                          const std::vector<Jdk>& jdks, const std::optional<Jdk>& pinned);
void direct_jdtls_launch(PreparedLaunch& launch);

// After the server started.
std::vector<std::string> trigger_file_uris(const std::vector<fs::path>& paths);
void add_trigger_files(nlohmann::json& params, const std::vector<fs::path>& open_paths);
nlohmann::json effective_server_settings(const LanguageServerConfig& spec);
// The compiler severities of the preferences file the server was pointed at, by key.
std::map<std::string, std::string> desired_project_settings(const LanguageServerConfig& spec);
bool needs_project_settings(const fs::path& folder);
std::optional<fs::path> project_uri_to_path(std::string_view text);
bool is_decompiled_class_text(std::string_view text);
// Pushes the desired settings to each Maven project that lacks its own and differs.
asio::awaitable<void> sync_java_project_settings(std::shared_ptr<RpcConnection> connection,
                                                 LanguageServerConfig spec);

}  // namespace tarnwick::editor::lsp::runtimes
