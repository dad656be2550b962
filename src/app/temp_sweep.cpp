#include "app/temp_sweep.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>

#include "core/folders.h"
#include "platform/process.h"
#include "profiles/store.h"
#include "projects/state_store.h"

namespace tarnwick::app {
namespace {

// The digits at the end of text, taken off it; none when it does not end with one.
std::optional<std::uint32_t> take_trailing_number(std::string_view& text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    if (start == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    text.remove_suffix(text.size() - start);
    if (ec != std::errc() || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void sweep_into(TempSweep& sweep, const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            sweep.failures.push_back(folder.string() + ": " + ec.message());
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        auto writer = temp_file_writer(entry.filename().string());
        if (!writer) continue;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (platform::process_running_since(static_cast<pid_t>(*writer), written)) continue;
        std::error_code removed;
        if (fs::remove(entry, removed))
            sweep.removed.push_back(entry);
        else if (removed)
            sweep.failures.push_back(entry.string() + ": " + removed.message());
    }
}

// The folder and the folders directly in it (links not followed).
void sweep_folder_and_children(TempSweep& sweep, const fs::path& folder) {
    sweep_into(sweep, folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory) sweep_into(sweep, it->path());
    }
}

}  // namespace

std::optional<std::uint32_t> temp_file_writer(std::string_view file_name) {
    std::string_view rest = file_name;
    if (!take_trailing_number(rest) || !rest.ends_with('-')) return std::nullopt;
    rest.remove_suffix(1);
    auto pid = take_trailing_number(rest);
    if (!pid) return std::nullopt;
    std::string_view target;
    for (std::string_view marker : {".tarnwick-tmp-", ".tmp-"}) {
        if (rest.ends_with(marker)) {
            target = rest.substr(0, rest.size() - marker.size());
            break;
        }
    }
    // "." and at least one character of the target's own name.
    if (target.size() < 2 || target.front() != '.') return std::nullopt;
    return pid;
}

TempSweep sweep_dead_writers_temps(const fs::path& folder) {
    TempSweep sweep;
    sweep_into(sweep, folder);
    return sweep;
}

TempSweep sweep_store_temp_files() {
    TempSweep sweep;
    for (auto folder : {threads_dir(), developments_dir(), profiles::agents_dir()})
        if (folder) sweep_into(sweep, *folder);
    if (auto data = ui_state_dir()) sweep_folder_and_children(sweep, *data);
    // The project folders the registered projects' own stores write.
    if (auto projects = projects::list_project_states())
        for (const auto& project : *projects)
            if (!project.root.empty()) sweep_folder_and_children(sweep, fs::path(project.root) / ".tarnwick");
    return sweep;
}

std::optional<std::string> make_data_folder_private() {
    auto data = ui_state_dir();
    if (!data) return data.error().message();
    std::error_code ec;
    fs::create_directories(*data, ec);
    if (ec) return data->string() + ": " + ec.message();
    struct stat st {};
    if (::stat(data->c_str(), &st) != 0) return data->string() + ": " + std::strerror(errno);
    if ((st.st_mode & 077) == 0) return std::nullopt;
    if (::chmod(data->c_str(), (st.st_mode & 07777 & ~077) | 0700) != 0)
        return data->string() + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace tarnwick::app
