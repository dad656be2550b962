#include "core/atomic_write.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/shared_ops.h"

namespace tarnwick::app {
namespace {

using editor::EditorIoError;
using editor::IoErrorClass;

// Shared by every thread of the process, so two concurrent writes never pick the same name.
std::atomic<std::uint32_t> temp_sequence{0};

std::error_code last_error() { return {errno, std::generic_category()}; }

EditorIoError io_failure(const std::error_code& ec) { return editor::editor_io_error_from_io(ec); }

// Writes everything, repeating interrupted writes; a write that takes nothing is a failure.
Expected<void, EditorIoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_failure(last_error()));
        }
        if (written == 0)
            return std::unexpected(EditorIoError{"failed to write whole buffer", IoErrorClass::other});
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Expected<void, EditorIoError> write_in_place(const fs::path& target, std::string_view bytes) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(io_failure(last_error()));
    auto written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) return std::unexpected(io_failure(last_error()));
    return written;
}

// Milliseconds since the epoch with the sub-millisecond fraction; 0 before the epoch.
Expected<double, EditorIoError> modification_time_ms(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::unexpected(io_failure(last_error()));
    if (st.st_mtim.tv_sec < 0) return 0.0;
    return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// Fills and closes the open temporary file, flushing it to disk first when `flush` is set; closes it
// whatever happens.
Expected<void, EditorIoError> finish_temp(int fd, std::string_view bytes, const std::optional<mode_t>& mode,
                                          bool flush) {
    auto step = [&]() -> Expected<void, EditorIoError> {
        if (auto written = write_all(fd, bytes); !written) return written;
        // Permission bits stand in for file attributes: a read-only target stays read-only.
        if (mode && ::fchmod(fd, *mode & 07777) != 0) return std::unexpected(io_failure(last_error()));
        if (flush && ::fsync(fd) != 0) return std::unexpected(io_failure(last_error()));
        return {};
    }();
    if (::close(fd) != 0 && step) return std::unexpected(io_failure(last_error()));
    return step;
}

// The folder a file's name lives in.
fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The folder a file was renamed into, flushed.
Expected<void, EditorIoError> flush_folder(const fs::path& file) {
    if (auto synced = sync_folder(folder_of(file)); !synced)
        return std::unexpected(io_failure(synced.error()));
    return {};
}

}  // namespace

// Outside the unnamed namespace: the state of a staged batch, named in the header, holds them.
namespace staging {

// A target made ready to be replaced: its temporary file filled, or marked for writing in place.
struct Staged {
    fs::path resolved;
    fs::path temp;          // empty when written in place
    int fd = -1;            // the filled temporary file, while it waits for its flush or its name
    bool replaces = false;  // a file is there now, which the rename lets go
    // The file has no name yet (O_TMPFILE): it gets `temp` only at the rename, and goes with its
    // descriptor when it never does.
    bool unnamed = false;
    std::optional<mode_t> existing_mode;
    mode_t mode = 0666;  // the bits the temporary file is born with
    std::uint32_t sequence = 0;
};

// The folders, one per target folder, in which unnamed temporary files get their names for the
// rename. Each holds a ".gitignore" of "*" that ignores itself and everything beside it, so git lists
// neither the folder nor what is in it, in any repository, without a line in the user's own ignore
// files. Both names appear whole: the folder is empty (which git never lists) until the ".gitignore"
// is linked in with its text already written. The folders go when the writes are done.
class RenameFolders {
public:
    RenameFolders() = default;
    RenameFolders(const RenameFolders&) = delete;
    RenameFolders& operator=(const RenameFolders&) = delete;
    ~RenameFolders() { clear(); }

    // The rename folder for targets in `folder`, made on first use; none where it cannot be made.
    const fs::path* in(const fs::path& folder, std::uint32_t sequence);
    // Removes every folder made.
    void clear();

private:
    std::map<fs::path, fs::path> made_;  // an empty path: it could not be made
};

}  // namespace staging

namespace {

using staging::RenameFolders;
using staging::Staged;

// A file system (or a kernel) without O_TMPFILE answers one of these; the named file stands in.
bool unnamed_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Opens the temporary file for `staged`: unnamed in the target's folder when `unnamed` is asked and
// the file system has it, else under its temporary name. -1 with errno set when neither opens.
int open_temp(Staged& staged, mode_t mode, bool unnamed) {
    if (unnamed) {
        const int fd = ::open(folder_of(staged.resolved).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0 || !unnamed_unsupported(errno)) {
            staged.unnamed = fd >= 0;
            return fd;
        }
    }
    staged.unnamed = false;
    return ::open(staged.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

// Gives the unnamed file its temporary name. Through /proc an unprivileged process may link it;
// AT_EMPTY_PATH (which needs a capability) serves where /proc is missing.
Expected<void, std::error_code> name_temp(int fd, const fs::path& temp) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    const auto first = last_error();
    if (::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) return {};
    return std::unexpected(first);
}

// Opens the temporary file and fills it. With `flush` unset the file stays open with its write-back
// started, for a later flush of many files at once; an unnamed file stays open until it is named.
Expected<Staged, EditorIoError> stage(const fs::path& target, std::string_view bytes, bool allow_in_place,
                                      mode_t new_mode, bool flush, bool unnamed) {
    // A link is followed to the file it names, so the link itself survives the replacement.
    Staged staged{target, {}, -1};
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        staged.resolved = fs::canonical(target, ec);
        if (ec) return std::unexpected(io_failure(ec));
    }
    const fs::path& resolved = staged.resolved;

    struct stat st {};
    std::optional<mode_t> existing_mode;
    if (::stat(resolved.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::unexpected(
                EditorIoError{resolved.string() + " is a directory", IoErrorClass::invalid});
        existing_mode = st.st_mode;
    }

    staged.sequence = temp_sequence.fetch_add(1);
    staged.temp = atomic_temp_path(resolved, static_cast<std::uint32_t>(::getpid()), staged.sequence);
    staged.existing_mode = existing_mode;
    // Born with the target's bits, so a private file is never readable by others while it fills.
    staged.mode = existing_mode ? (*existing_mode & 0666) : new_mode;
    int fd = open_temp(staged, staged.mode, unnamed);
    if (fd < 0) {
        auto failure = io_failure(last_error());
        staged.temp.clear();
        // A folder that refuses new files may still hold a writable target.
        if (failure.kind == IoErrorClass::permission_denied && allow_in_place && existing_mode) return staged;
        return std::unexpected(failure);
    }
    const auto drop = [&](const Expected<void, EditorIoError>& failed) {
        ::close(fd);
        if (!staged.unnamed) ::unlink(staged.temp.c_str());
        return std::unexpected(failed.error());
    };
    if (flush && !staged.unnamed) {
        if (auto finished = finish_temp(fd, bytes, existing_mode, true); !finished) {
            ::unlink(staged.temp.c_str());
            return std::unexpected(finished.error());
        }
    } else {
        auto filled = write_all(fd, bytes);
        if (filled && existing_mode && ::fchmod(fd, *existing_mode & 07777) != 0)
            filled = std::unexpected(io_failure(last_error()));
        if (filled && flush && ::fsync(fd) != 0) filled = std::unexpected(io_failure(last_error()));
        if (!filled) return drop(filled);
        // The disk starts on it now, so the flush later mostly waits for writes already under way.
        if (!flush) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        staged.fd = fd;
    }
    staged.replaces = existing_mode.has_value();
    return staged;
}

// Puts the staged content in place; the temporary file is gone afterwards whatever happens. An
// unnamed file is named only now, right before the rename, in its rename folder (beside its target,
// so on the same volume); where it cannot be named, the bytes go to a named file instead.
Expected<void, EditorIoError> commit_one(Staged& staged, std::string_view bytes,
                                         const RenameOperation& rename, RenameFolders& folders) {
    if (staged.temp.empty()) return write_in_place(staged.resolved, bytes);
    if (staged.unnamed) {
        const fs::path beside = staged.temp;
        if (const auto* folder = folders.in(folder_of(staged.resolved), staged.sequence))
            staged.temp = *folder / beside.filename();
        auto named = name_temp(staged.fd, staged.temp);
        ::close(std::exchange(staged.fd, -1));
        staged.unnamed = false;
        if (!named) {
            if (named.error() == std::errc::file_exists) return std::unexpected(io_failure(named.error()));
            staged.temp = beside;
            const int fd = ::open(staged.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, staged.mode);
            if (fd < 0) return std::unexpected(io_failure(last_error()));
            if (auto finished = finish_temp(fd, bytes, staged.existing_mode, true); !finished) {
                ::unlink(staged.temp.c_str());
                return std::unexpected(finished.error());
            }
        }
    }
    if (auto renamed = rename(staged.temp, staged.resolved); !renamed) {
        ::unlink(staged.temp.c_str());
        return std::unexpected(io_failure(renamed.error()));
    }
    return {};
}

}  // namespace

const fs::path* staging::RenameFolders::in(const fs::path& folder, std::uint32_t sequence) {
    auto [at, fresh] = made_.try_emplace(folder);
    if (fresh) {
        const fs::path made = atomic_rename_folder(folder, static_cast<std::uint32_t>(::getpid()), sequence);
        if (::mkdir(made.c_str(), 0700) == 0) {
            const int fd = ::open(made.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            const bool ignored = fd >= 0 && write_all(fd, "*\n") && name_temp(fd, made / ".gitignore");
            if (fd >= 0) ::close(fd);
            if (ignored)
                at->second = made;
            else
                ::rmdir(made.c_str());
        }
    }
    return at->second.empty() ? nullptr : &at->second;
}

void staging::RenameFolders::clear() {
    for (const auto& [folder, made] : made_) {
        if (made.empty()) continue;
        ::unlink((made / ".gitignore").c_str());
        ::rmdir(made.c_str());
    }
    made_.clear();
}

namespace {

// How many temporary files a batch keeps open at once, waiting for their flush.
constexpr std::size_t kOpenAtOnce = 256;
// Files filled and flushes waited for side by side: the disk gets the writes together, and the file
// system joins the flushes into fewer journal commits than the same flushes one after the other.
constexpr std::size_t kAlongside = 16;

struct FlushFailure {
    std::size_t at = 0;
    EditorIoError error;
};

// Answers the failure of the lowest i whose step failed.
Expected<void, FlushFailure> alongside(
    std::size_t count, const std::function<Expected<void, EditorIoError>(std::size_t)>& step) {
    std::mutex mutex;
    std::optional<FlushFailure> failure;
    for_each_alongside(count, [&](std::size_t i) {
        auto done = step(i);
        if (done) return;
        std::scoped_lock lock(mutex);
        if (!failure || i < failure->at) failure = FlushFailure{i, std::move(done).error()};
    });
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

// Flushes and closes the open temporary files of `staged`; every file is closed all the same.
Expected<void, FlushFailure> flush_staged(std::span<Staged> staged) {
    return alongside(staged.size(), [&](std::size_t i) -> Expected<void, EditorIoError> {
        auto& one = staged[i];
        if (one.fd < 0) return {};
        Expected<void, EditorIoError> done;
        if (::fsync(one.fd) != 0) done = std::unexpected(io_failure(last_error()));
        // An unnamed file lives by its descriptor until its commit names it.
        if (one.unnamed) return done;
        if (::close(std::exchange(one.fd, -1)) != 0 && done) done = std::unexpected(io_failure(last_error()));
        return done;
    });
}

}  // namespace

void for_each_alongside(std::size_t count, const std::function<void(std::size_t)>& step) {
    std::atomic<std::size_t> next{0};
    const auto take = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) step(i);
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t k = 1; k < std::min(kAlongside, count / 4); ++k) helpers.emplace_back(take);
    } catch (const std::system_error&) {
        // No thread to spare: the ones there, this one included, take every step all the same.
    }
    take();
}

Expected<void, std::error_code> sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    Expected<void, std::error_code> synced;
    if (::fsync(fd) != 0 && errno != EINVAL) synced = std::unexpected(last_error());
    ::close(fd);
    return synced;
}

Expected<void, std::error_code> replacing_rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

namespace {

// What stands at `name` of `folder`: nothing, a regular file of at most `limit` bytes (its bytes), or
// something else (a folder, a link, a larger file), which no read held.
struct Seen {
    bool present = false;
    bool readable = false;
    std::string bytes;
    bool holds(const std::optional<std::string>& held) const {
        return held ? present && readable && bytes == *held : !present;
    }
};

Expected<Seen, std::error_code> seen_at(int folder, const fs::path& name, std::uint64_t limit) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Seen{};
        if (errno == ELOOP) return Seen{.present = true};
        return std::unexpected(last_error());
    }
    Seen seen{.present = true};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
        seen.readable = true;
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                const auto failure = last_error();
                ::close(fd);
                return std::unexpected(failure);
            }
            if (got == 0) break;
            seen.bytes.append(buffer, static_cast<std::size_t>(got));
            if (seen.bytes.size() > limit) {
                seen.readable = false;
                break;
            }
        }
    }
    ::close(fd);
    return seen;
}

bool swap_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

Expected<bool, std::error_code> rename_over_held(int from_folder, const fs::path& from, int to_folder,
                                                 const fs::path& to, const std::optional<std::string>& held,
                                                 std::uint64_t limit) {
    if (!held) {
        if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) return false;
        if (!swap_unsupported(errno)) return std::unexpected(last_error());
        struct stat st {};
        if (::fstatat(to_folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
        if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0)
            return std::unexpected(last_error());
        return true;
    }
    if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) {
            // Gone meanwhile (or `from` is): a file removed is a change too.
            struct stat st {};
            if (::fstatat(from_folder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
            return std::unexpected(last_error());
        }
        if (!swap_unsupported(errno)) return std::unexpected(last_error());
        auto now = seen_at(to_folder, to, limit);
        if (!now) return std::unexpected(now.error());
        if (!now->holds(held)) return false;
        if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0)
            return std::unexpected(last_error());
        return true;
    }
    // `from` names the file that stood at `to` until the swap.
    auto was = seen_at(from_folder, from, limit);
    if (was && was->holds(held)) {
        ::unlinkat(from_folder, from.c_str(), 0);
        return true;
    }
    // Changed since it was read (or unreadable now): the outside file goes back under its name.
    if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_EXCHANGE) != 0)
        return std::unexpected(last_error());
    if (!was) return std::unexpected(was.error());
    return false;
}

fs::path atomic_temp_path(const fs::path& target, std::uint32_t pid, std::uint32_t sequence) {
    std::string name = "." + to_valid_utf8(target.filename().native()) + ".tarnwick-tmp-" +
                       std::to_string(pid) + "-" + std::to_string(sequence);
    return target.parent_path() / name;
}

fs::path atomic_rename_folder(const fs::path& folder, std::uint32_t pid, std::uint32_t sequence) {
    return folder / (".tarnwick-tmp-" + std::to_string(pid) + "-" + std::to_string(sequence));
}

Expected<double, EditorIoError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                  bool allow_in_place, const RenameOperation& rename) {
    auto staged = stage(target, bytes, allow_in_place, 0666, true, true);
    if (!staged) return std::unexpected(staged.error());
    RenameFolders folders;
    auto committed = commit_one(*staged, bytes, rename, folders);
    folders.clear();
    if (!committed) return std::unexpected(committed.error());
    if (!staged->temp.empty())
        if (auto flushed = flush_folder(staged->resolved); !flushed) return std::unexpected(flushed.error());
    return modification_time_ms(staged->resolved);
}

struct StagedFiles::State {
    std::vector<AtomicWrite> writes;
    AtomicBatchOptions options;
    std::vector<Staged> staged;
    std::size_t committed = 0;  // the temporary files from here on are still to be put in place
    RenameFolders folders;

    // Removes the temporary files from `from` on.
    void drop_temps(std::size_t from) {
        for (std::size_t k = from; k < staged.size(); ++k) {
            if (staged[k].fd >= 0) ::close(std::exchange(staged[k].fd, -1));
            if (!staged[k].temp.empty() && !staged[k].unnamed) ::unlink(staged[k].temp.c_str());
        }
        staged.resize(std::min(from, staged.size()));
    }
};

StagedFiles::StagedFiles(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFiles::StagedFiles(StagedFiles&&) noexcept = default;
StagedFiles& StagedFiles::operator=(StagedFiles&& other) noexcept {
    if (this != &other) {
        if (state_) state_->drop_temps(state_->committed);
        state_ = std::move(other.state_);
    }
    return *this;
}
StagedFiles::~StagedFiles() {
    if (state_) state_->drop_temps(state_->committed);
}

Expected<StagedFiles, AtomicBatchFailure> stage_files_atomic(std::span<const AtomicWrite> writes,
                                                             const AtomicBatchOptions& options) {
    auto state = std::make_unique<StagedFiles::State>();
    state->writes.assign(writes.begin(), writes.end());
    state->options = options;
    auto& staged = state->staged;
    staged.resize(writes.size());
    // Unnamed files stay open until the commit: only a batch that fits the open-at-once bound gets
    // them, a larger one keeps named files.
    const bool unnamed = writes.size() <= kOpenAtOnce;
    // Every temporary file filled and on the disk before the first rename: no rename may reach the
    // disk before the content it names, and a failure here leaves every target as it was.
    for (std::size_t from = 0; from < writes.size(); from += kOpenAtOnce) {
        const auto chunk = std::span(staged).subspan(from, std::min(kOpenAtOnce, writes.size() - from));
        auto filled = alongside(chunk.size(), [&](std::size_t k) -> Expected<void, EditorIoError> {
            const auto& write = writes[from + k];
            auto one = stage(write.target, write.bytes, options.allow_in_place, options.new_file_mode, false,
                             unnamed);
            if (!one) return std::unexpected(std::move(one).error());
            chunk[k] = std::move(*one);
            return {};
        });
        if (filled) filled = flush_staged(chunk);
        if (!filled) {
            state->drop_temps(0);
            return std::unexpected(AtomicBatchFailure{from + filled.error().at, 0, filled.error().error});
        }
    }
    return StagedFiles(std::move(state));
}

Expected<void, AtomicBatchFailure> StagedFiles::commit() {
    auto& [writes, options, staged, committed, rename_folders] = *state_;
    std::map<fs::path, std::size_t> folders;  // each folder and the first write into it
    for (std::size_t from = 0; from < staged.size(); from += kOpenAtOnce) {
        // A replaced file whose blocks are on the disk costs the file system a while to free, and the
        // rename that drops its last name would pay that in turn for each; held open across the
        // rename, the files are let go side by side afterwards instead.
        std::vector<int> replaced;
        const auto let_go = [&] {
            for_each_alongside(replaced.size(), [&](std::size_t k) { ::close(replaced[k]); });
        };
        for (std::size_t i = from; i < std::min(staged.size(), from + kOpenAtOnce); ++i) {
            if (staged[i].replaces)
                if (int held = ::open(staged[i].resolved.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); held >= 0)
                    replaced.push_back(held);
            auto done = commit_one(staged[i], writes[i].bytes, options.rename, rename_folders);
            committed = i + 1;  // its temporary file is gone either way
            if (!done) {
                let_go();
                state_->drop_temps(i + 1);
                rename_folders.clear();
                return std::unexpected(AtomicBatchFailure{i, i, done.error()});
            }
            if (!staged[i].temp.empty()) folders.emplace(staged[i].resolved.parent_path(), i);
        }
        let_go();
    }
    rename_folders.clear();
    const std::vector<std::pair<fs::path, std::size_t>> each(folders.begin(), folders.end());
    if (auto flushed =
            alongside(each.size(), [&](std::size_t k) { return flush_folder(each[k].first / "."); });
        !flushed)
        return std::unexpected(
            AtomicBatchFailure{each[flushed.error().at].second, writes.size(), flushed.error().error});
    return {};
}

Expected<void, AtomicBatchFailure> write_files_atomic(std::span<const AtomicWrite> writes,
                                                      const AtomicBatchOptions& options) {
    auto staged = stage_files_atomic(writes, options);
    if (!staged) return std::unexpected(std::move(staged).error());
    return staged->commit();
}

}  // namespace tarnwick::app
