/*
 * Edits files that people also change in their own editors. edit_hand_edited reads the file, lets
 * the caller's change work out the new text, and replaces the file only while it still holds what
 * was read, starting again when it does not. A shared record of which paths held text tells an
 * empty file from one an editor is just saving: only an empty read of a path known to hold text is
 * waited out. The caller's lock is held from the deciding read to the replacement, but not during
 * that wait.
 */
#include "core/hand_edited.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "core/atomic_write.h"
#include "core/expected.h"
#include "core/store.h"

namespace tarnwick::app {
namespace {

// How long an empty read of a file that held something is waited out before it counts as emptied.
constexpr auto kEmptySettle = std::chrono::seconds(2);
// At most about 100 reads fit into one full wait of two seconds.
constexpr auto kEmptyPoll = std::chrono::milliseconds(20);
// A machine has few such files; a process that edits many starts over past this many.
constexpr std::size_t kNotedFiles = 256;

// Guards had_content. It is taken while the caller's lock is held, so nothing may take the
// caller's lock under it.
std::mutex& content_lock() {
    static std::mutex lock;
    return lock;
}
std::map<fs::path, bool>& had_content() {
    static std::map<fs::path, bool> seen;
    return seen;
}
bool held_content(const fs::path& path) {
    std::lock_guard lock(content_lock());
    auto found = had_content().find(path);
    // A path never noted answers false, so the first edit of an empty file does not wait.
    return found != had_content().end() && found->second;
}

std::atomic<std::uint64_t> reads_made{0};

Result<std::optional<std::string>> read_now(const HandEditedFile& file) {
    // Counted before the read, so failed reads count too. Relaxed is enough because the number
    // orders no other memory.
    reads_made.fetch_add(1, std::memory_order_relaxed);
    if (file.reads) file.reads->fetch_add(1, std::memory_order_relaxed);
    return file.root ? read_rooted_file(*file.root, file.path, file.max_bytes)
                     : read_plain_file(file.path, file.max_bytes);
}

// True only for a file that exists with no bytes in it; a missing file and a failed read are both
// false. Testing the result also marks a failure as looked at, so the waiting loop may drop it:
// the read under the lock reports it.
bool read_empty(const Result<std::optional<std::string>>& read) { return read && *read && (*read)->empty(); }

// Replaces the file with `text` only over `held`: false when it held something else.
Expected<bool, std::string> replace_over(const HandEditedFile& file, const std::optional<std::string>& held,
                                         const std::string& text) {
    if (file.root) {
        auto saved = save_rooted_text_over(
            *file.root, file.path, text, held,
            {.mode = file.mode, .allow_in_place = file.allow_in_place, .max_bytes = file.max_bytes});
        if (!saved) return std::unexpected(file_fault_cause(saved.error(), file.path));
        return *saved;
    }
    std::error_code ec;
    fs::create_directories(file.path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    // The writer has one way to fail, so these flags tell a refused rename from a real fault, and
    // a fault before the rename from one after it.
    bool refused = false, renamed = false;
    const auto over_held = [&](const fs::path& from, const fs::path& to) -> Expected<void, std::error_code> {
        auto over = rename_over_held(AT_FDCWD, from, AT_FDCWD, to, held, held ? held->size() : 0);
        if (!over) return std::unexpected(over.error());
        if (!*over) {
            refused = true;
            // The error only makes the writer give up; the refused flag, tested first below, turns
            // it into the answer false.
            return std::unexpected(std::make_error_code(std::errc::operation_canceled));
        }
        renamed = true;
        return {};
    };
    auto written = write_file_atomic(file.path, text, file.allow_in_place, over_held);
    if (refused) {
        ignore_failure(written, "the refusal is ours: the file changed since it was read");
        return false;
    }
    // The writer also fails when only the new file's time cannot be read after the rename.
    if (!written && !renamed) return std::unexpected(written.error().message);
    ignore_failure(written, "the text is in place: only the new file's time could not be read");
    return true;
}

}  // namespace

std::uint64_t hand_edited_reads() { return reads_made.load(std::memory_order_relaxed); }

void note_hand_edited_content(const fs::path& path, bool held) {
    std::lock_guard lock(content_lock());
    // A new path past the limit clears the whole record. The forgotten files are merely not waited
    // for until they are noted again.
    if (had_content().size() >= kNotedFiles && !had_content().contains(path)) had_content().clear();
    had_content()[path] = held;
}

Result<bool> edit_hand_edited(const HandEditedFile& file, std::mutex& lock, const HandEdit& change,
                              const HandEditFaults& faults, const std::function<void()>& replaced) {
    // One deadline for the whole edit: later attempts share the two seconds.
    const auto until = std::chrono::steady_clock::now() + kEmptySettle;
    const auto settling = [&] { return held_content(file.path) && std::chrono::steady_clock::now() < until; };
    // Only a refused replacement uses up an attempt; going round again for an empty read is
    // bounded by the deadline.
    for (int attempt = 0; attempt < kHandEditAttempts;) {
        // The wait for an editor's save to finish is made without the lock: other writes go on.
        while (settling() && read_empty(read_now(file))) std::this_thread::sleep_for(kEmptyPoll);
        std::unique_lock guard(lock);
        // Read again under the lock, since the file may have changed after the wait. This text
        // goes to change and is what the replacement compares against.
        auto now = read_now(file);
        if (!now) return std::unexpected(faults.unreadable(file_fault_cause(now.error(), file.path)));
        if (read_empty(now)) {
            // Leaves the scope, which releases the lock before the next wait.
            if (settling()) continue;
            // Empty past the deadline, or never known to hold text: noted as empty, so the next
            // edit does not wait.
            note_hand_edited_content(file.path, false);
        } else if (*now) {
            note_hand_edited_content(file.path, true);
        }
        // Runs under the lock and once per attempt, so it must not take that lock and must work
        // from the text it is given, which is absent for a missing file.
        auto next = change(*now);
        if (!next) return std::unexpected(next.error());
        if (!*next) return false;
        auto over = replace_over(file, *now, **next);
        if (!over) return std::unexpected(faults.unwritable(std::move(over.error())));
        if (!*over) {
            ++attempt;
            continue;
        }
        // An edit that empties the file itself is noted as such, or the next one would wait for
        // text to return.
        note_hand_edited_content(file.path, !(*next)->empty());
        // Called with the lock still held, and only when the file was really replaced.
        if (replaced) replaced();
        return true;
    }
    return std::unexpected(
        faults.unwritable("the file kept changing while it was written; it was left as it is"));
}

}  // namespace tarnwick::app
