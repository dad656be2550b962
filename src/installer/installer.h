// The installer: the tools folder, the PATH value of the moment it was built, the one runner and
// downloader, and the busy table that lets one install or removal of a tool run at a time (a second
// install of the same tool joins the first and sees its whole history). Also each tool's record as
// the page lists it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/catalogue.h"
#include "installer/plans.h"
#include "installer/runner.h"

namespace tarnwick::installer {

namespace fs = std::filesystem;

struct ToolLanguages {
    std::vector<std::string> languages;  // sorted, each once
    ToolKind kind = ToolKind::other;
};

struct ToolInfo {
    std::string name;
    ToolKind kind = ToolKind::other;
    std::string binary;
    InstallSourceKind origin = InstallSourceKind::npm;
    std::string command;
    bool manager_network = false;
    bool installed = false;
    bool managed = false;
    std::optional<std::string> version;
    std::optional<std::string> path;
    std::vector<std::string> languages;
    std::optional<std::string> unavailable_reason;
    friend bool operator==(const ToolInfo&, const ToolInfo&) = default;
};
nlohmann::ordered_json to_json(const ToolInfo& info);

// One running install, shared by every request that joined it.
class InstallJob {
public:
    explicit InstallJob(std::string request) : requests_{std::move(request)} {}
    const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }

private:
    friend class Installer;
    struct Subscriber;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<InstallEvent> started_;
    std::deque<InstallEvent> history_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
    std::optional<Result<ToolInfo>> outcome_;
};

struct InstallerOptions {
    fs::path tools_folder;
    std::string path_value;
    std::shared_ptr<const Runner> runner;
    std::shared_ptr<const Downloader> downloader;
    std::map<std::string, ToolLanguages, std::less<>> languages;
    std::string os = host_os();
    std::string arch = host_arch();
    ReleaseOrigins origins;
    // SHA-256 digests the catalogue pins for release assets that publish none, by asset name.
    std::map<std::string, std::string, std::less<>> pinned;
};

inline constexpr std::size_t kHistoryLimit = 200;

class Installer {
public:
    explicit Installer(InstallerOptions options);

    const fs::path& tools_folder() const { return options_.tools_folder; }
    const std::string& path_value() const { return options_.path_value; }
    std::uint64_t generation() const { return generation_.load(); }
    const InstallerOptions& options() const { return options_; }

    EffectiveSource effective(const ToolSpec& tool) const;
    ToolInfo describe_tool(const ToolSpec& tool) const;
    // Every catalogue tool, described side by side; shared by concurrent callers of one generation.
    std::vector<ToolInfo> list();

    Result<ToolInfo> install(std::string_view name, const std::string& request, const EventSink& sink);
    Result<ToolInfo> uninstall(std::string_view name);
    // Marks the running install that carries request; false when none does.
    bool cancel(std::string_view request);

private:
    struct ListRun;
    class Guard;
    Result<ToolInfo> lead(const ToolSpec& tool, const std::shared_ptr<InstallJob>& job,
                          const EventSink& sink);
    Result<ToolInfo> join(const std::shared_ptr<InstallJob>& job, const EventSink& sink);
    Unpacked<> run_plan(const ToolSpec& tool, const EffectiveSource& source, const InstallPlan& plan,
                        const std::atomic<bool>& cancel, const EventSink& emit);
    Unpacked<> install_npm(const ToolSpec& tool, const std::vector<ToolCommand>& commands,
                           const std::atomic<bool>& cancel, const EventSink& emit);
    Unpacked<> install_rustup(const ToolSpec& tool, const std::vector<ToolCommand>& commands,
                              const std::atomic<bool>& cancel, const EventSink& emit);
    void npm_cleanup(const ToolSpec& tool) const;
    bool npm_package_shared(const ToolSpec& tool) const;
    void end_job(const std::string& name);

    InstallerOptions options_;
    std::mutex busy_mutex_;
    std::map<std::string, std::shared_ptr<InstallJob>, std::less<>> busy_;
    std::mutex list_mutex_;
    std::shared_ptr<ListRun> list_run_;
    std::atomic<std::uint64_t> generation_{0};
};

// The first version-like word of a program's output ("2.3.1", "v3.1.4").
std::optional<std::string> version_in_text(std::string_view text);

bool npm_binary_present(const fs::path& tools, std::string_view binary);

}  // namespace tarnwick::installer
