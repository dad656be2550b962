// A workspace edit's intent: before its first file is replaced, the files it changes on disk and
// what each held before and will hold after (by their local-history ids), kept on the disk. A kill
// in the middle of the replacing leaves it behind, and the next start makes the files all old or all
// new again from it: an edit applies all its changes or none, across a kill too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "editor/history/store.h"

namespace tarnwick::editor::edits {

namespace fs = std::filesystem;

// At most this many intents are looked at in one start, each file at most this long; more is left
// for the next start.
inline constexpr std::size_t kIntentsAtStart = 64;
inline constexpr std::uintmax_t kIntentFileLimit = 64 * 1024 * 1024;

struct IntentFile {
    fs::path root;
    fs::path path;
    std::string before;  // the local history's id of the content before the edit; empty: no file
    std::string after;   // and after it
};
struct EditIntent {
    std::string label;  // the edit's name ("Rename getLimit")
    std::vector<IntentFile> files;
};

// The folder the intents of a history's edits are kept in: "edit-intents" beside its base.
fs::path edit_intents_folder(const history::LocalHistory& history);

// The intent on the disk (written whole and flushed, under a name of this process's own) before
// anything is replaced; removed when the edit is over, whichever way it went.
class KeptIntent {
public:
    static Expected<KeptIntent, EditorIoError> keep(const fs::path& folder, const EditIntent& intent);
    KeptIntent(KeptIntent&& other) noexcept;
    KeptIntent& operator=(KeptIntent&&) = delete;
    ~KeptIntent();

private:
    explicit KeptIntent(fs::path file) : file_(std::move(file)) {}
    fs::path file_;
};

enum class IntentOutcome : std::uint8_t { finished, undone, untouched, stuck };

// What one start did with an intent an earlier run left: the edit's files found all new
// (finished), put back (undone), found all old (untouched), or some of them left as they are
// (stuck: changed since, or their earlier content gone), which `left` names. A file changed since
// the edit decides nothing: the others all new are finished and all old untouched, with the
// changed ones in `changed`.
struct IntentRecovery {
    IntentOutcome outcome = IntentOutcome::untouched;
    std::string label;
    std::vector<fs::path> files;
    std::vector<std::string> left;
    std::vector<std::string> changed;
    // The notice's text: what happened to which files.
    std::string message() const;
};

// Every intent left in `folder` (by a process that is no longer running) settled as above and
// removed; one that cannot be read is set aside and told as stuck.
std::vector<IntentRecovery> recover_edit_intents(const history::LocalHistory& history,
                                                 const fs::path& folder);

}  // namespace tarnwick::editor::edits
