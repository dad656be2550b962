/*
 * Finds temporary files and rename folders whose names carry a process id, and deletes those whose
 * writer is gone. Names are parsed from the right end, since the target's own name in front may
 * contain dashes and digits. The sweep goes through one folder, checks each matching name against
 * the entry's real type and then against the running processes, and only then deletes. Removed
 * paths and failures are added to a TempSweep the caller may reuse over several folders.
 */
#include "platform/temp_files.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>

#include "platform/process.h"

namespace tarnwick::platform {
namespace {

// The digits at the end of text, taken off it; none when it does not end with one.
std::optional<std::uint32_t> take_trailing_number(std::string_view& text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    if (start == text.size()) return std::nullopt;
    // Parsed in 64 bits so that a value above UINT32_MAX is seen and refused; digits too long even
    // for that fail with an error code.
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // The digits come off before the value is judged, so text is shortened even when the answer is
    // none.
    text.remove_suffix(text.size() - start);
    if (ec != std::errc() || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> temp_file_writer(std::string_view file_name, TempNames names) {
    std::string_view rest = file_name;
    // For ".a.tmp-123-4" this takes off 4 and the dash, the next number is 123, and ".a.tmp-"
    // remains, whose target is ".a". The sequence number's value is not used, but it must be there
    // and fit.
    if (!take_trailing_number(rest) || !rest.ends_with('-')) return std::nullopt;
    rest.remove_suffix(1);
    auto pid = take_trailing_number(rest);
    if (!pid) return std::nullopt;
    std::string_view target;
    for (std::string_view marker : {".tarnwick-tmp-", ".tmp-"}) {
        if (marker == ".tmp-" && names == TempNames::atomic_writer) break;
        if (rest.ends_with(marker)) {
            target = rest.substr(0, rest.size() - marker.size());
            break;
        }
    }
    // "." and at least one character of the target's own name.
    if (target.size() < 2 || target.front() != '.') return std::nullopt;
    return pid;
}

std::optional<std::uint32_t> rename_folder_writer(std::string_view folder_name) {
    std::string_view rest = folder_name;
    if (!take_trailing_number(rest) || !rest.ends_with('-')) return std::nullopt;
    rest.remove_suffix(1);
    auto pid = take_trailing_number(rest);
    // The whole remainder must be the marker. temp_file_writer refuses such a name because its
    // target would be empty, so no name counts as both.
    if (!pid || rest != ".tarnwick-tmp-") return std::nullopt;
    return pid;
}

namespace {

std::chrono::system_clock::time_point modified(const struct stat& st) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// An entry that is already gone goes into neither list: fs::remove then answers false without an
// error.
void remove_into(TempSweep& sweep, const fs::path& entry) {
    std::error_code removed;
    if (fs::remove(entry, removed))
        sweep.removed.push_back(entry);
    else if (removed)
        sweep.failures.push_back(entry.string() + ": " + removed.message());
}

// A dead writer's rename folder, with what it left in it; anything else found there keeps it.
void remove_rename_folder(TempSweep& sweep, const fs::path& folder) {
    // Everything is looked at before anything is deleted, so a folder with one foreign entry keeps
    // all its contents.
    std::vector<fs::path> inside;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        const auto name = it->path().filename().native();
        // symlink_status does not follow links, so a link with a fitting name also keeps the
        // folder.
        if (it->symlink_status(kind).type() != fs::file_type::regular ||
            (name != ".gitignore" && !temp_file_writer(name, TempNames::atomic_writer)))
            return;
        inside.push_back(it->path());
    }
    // A listing that broke off may have missed a foreign entry, so nothing is deleted.
    if (ec) return;
    for (const auto& file : inside) remove_into(sweep, file);
    // The remove is not recursive: a file that appeared since the listing, or one that could not
    // be deleted, makes it fail and be reported.
    remove_into(sweep, folder);
}

}  // namespace

void sweep_dead_writers_temps_into(TempSweep& sweep, const fs::path& folder, TempNames names) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // A folder that does not exist has nothing to sweep and is no failure.
        if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            sweep.failures.push_back(folder.string() + ": " + ec.message());
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path entry = it->path();
        const auto name = entry.filename().native();
        const auto file_writer = temp_file_writer(name, names);
        const auto folder_writer = file_writer ? std::nullopt : rename_folder_writer(name);
        if (!file_writer && !folder_writer) continue;
        struct stat st {};
        // lstat judges the entry itself, so a symbolic link is passed over whatever it points to.
        if (::lstat(entry.c_str(), &st) != 0 || !(file_writer ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode)))
            continue;
        // The modification time goes along with the id because ids are reused: a process that
        // started after the last write cannot be the writer.
        if (process_running_since(static_cast<pid_t>(file_writer.value_or(folder_writer.value_or(0))),
                                  modified(st)))
            continue;
        if (file_writer)
            remove_into(sweep, entry);
        else
            remove_rename_folder(sweep, entry);
    }
}

TempSweep sweep_dead_writers_temps(const fs::path& folder, TempNames names) {
    TempSweep sweep;
    sweep_dead_writers_temps_into(sweep, folder, names);
    return sweep;
}

}  // namespace tarnwick::platform
