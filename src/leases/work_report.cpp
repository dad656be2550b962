/*
 * Turns a report into JSON text and stores it under its id so that a report already stored is
 * never replaced. The text goes to a temporary file first, and a hard link then gives it the final
 * name; that link, not the earlier existence check, decides between two writers racing for one id.
 * Errors travel back in the result, while false means that the name was already taken.
 */
#include "leases/work_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/atomic_write.h"
#include "core/store.h"
#include "core/try.h"

namespace tarnwick::leases {

namespace {

using nlohmann::ordered_json;

// Shared by every write in the process and combined with the process id in the temporary name, so
// threads storing reports at the same moment draw different numbers.
std::atomic<std::uint64_t> temp_sequence{0};

// An absent optional is left out of the object, not written as null: an entry with only a name and
// a digest gives name, digest and fromWorkingTree.
ordered_json spec_json(const SpecEntry& entry) {
    ordered_json out = {{"name", entry.name}, {"digest", entry.digest}};
    if (entry.commit) out["commit"] = *entry.commit;
    out["fromWorkingTree"] = entry.from_working_tree;
    if (entry.path) out["path"] = *entry.path;
    if (entry.repository) out["repository"] = *entry.repository;
    return out;
}

AppError os_error(int code) { return errors::io_error(std::strerror(code)); }

// Writes the whole text to a new file and flushes it.
Result<void> write_new_file(const fs::path& file, std::string_view text) {
    // O_EXCL makes the open fail when the name exists, so this never writes into a file that
    // something else created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error(errno));
    std::size_t done = 0;
    int failure = 0;
    // One write may take only part of the text: if 4 of 10 bytes go out, the next round offers the
    // remaining 6 from offset 4.
    while (done < text.size()) {
        const auto wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Flushed before the caller links it, so the final name is not given to content that has yet
    // to reach the disk.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    if (failure) return std::unexpected(os_error(failure));
    return {};
}

}  // namespace

std::string work_report_text(const WorkReport& report) {
    ordered_json out;
    out["task"] = report.task;
    out["run"] = report.run;
    out["deliveredAt"] = report.delivered_at;
    out["state"] = report.state;
    out["base"] = report.base;
    out["produced"] = report.produced;
    out["spec"] = ordered_json::array();
    for (const auto& entry : report.spec) out["spec"].push_back(spec_json(entry));
    out["findings"] = report.findings.is_null() ? ordered_json::array() : report.findings;
    out["degradations"] = ordered_json::array();
    for (const auto& name : report.degradations) out["degradations"].push_back({{"id", name}});
    out["attribution"] = report.attribution;
    out["conclusion"] = report.conclusion;
    // Unlike the optionals of a spec entry, a missing count is written as null, so the member is
    // present in every report.
    out["iterations"] = report.iterations ? ordered_json(*report.iterations) : ordered_json(nullptr);
    out["attempts"] = report.attempts;
    out["record"] = report.record;
    out["context"] = report.context;
    // The replace handler swaps invalid UTF-8 for the replacement character; the strict default
    // would throw here.
    return out.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

Result<fs::path> work_report_path(const fs::path& root, std::string_view id) {
    return app::store_file(root / "work-reports", id, ".json");
}

Result<bool> write_work_report(const fs::path& root, std::string_view id, const WorkReport& report) {
    const auto file = TRY(work_report_path(root, id));
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link also counts as
    // taken. If the status can't be read, the work goes on and the link below decides.
    if (fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec) return false;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    const auto temp =
        app::store_temp_path(file, static_cast<std::uint32_t>(::getpid()), temp_sequence.fetch_add(1));
    if (auto written = write_new_file(temp, work_report_text(report)); !written) {
        ::unlink(temp.c_str());
        return std::unexpected(written.error());
    }
    const int linked = ::link(temp.c_str(), file.c_str());
    // Saved at once, because the unlink that follows may overwrite errno.
    const int link_error = errno;
    ::unlink(temp.c_str());
    if (linked == 0) {
        // The new name lives in the folder: flushed, so the report survives a crash.
        if (auto synced = app::sync_folder(file.parent_path()); !synced)
            return std::unexpected(os_error(synced.error().value()));
        return true;
    }
    // Another writer took the name after the check at the top; its report stays and this one is
    // dropped.
    if (link_error == EEXIST) return false;
    return std::unexpected(os_error(link_error));
}

}  // namespace tarnwick::leases
