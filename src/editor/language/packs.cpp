/*
 * Reads, lists and copies language packs, JSON files whose name without the extension is the
 * pack's id, and keeps the chosen id in a file of its own. Listing and loading share the same
 * reader and parser, but listing turns a bad pack into an entry with a problem, while loading
 * turns it into an error. Copying adds packs the target lacks, and its writes share one
 * process-wide lock. No parsed pack is kept, so each call sees the disk as it is.
 */
#include "editor/language/packs.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "core/command_call.h"
#include "core/folders.h"
#include "core/hand_edited.h"
#include "core/json_strict.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::editor::language {

namespace {

// Every write of a pack in this process, one at a time, from the read to the replace.
std::mutex& packs_write_lock() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static std::mutex lock;
    return lock;
}

// `plain_file_only`: the name must be a regular file itself, not a link to one elsewhere (nor a
// FIFO that would hold the read).
Expected<std::string, std::error_code> read_text(const fs::path& path, bool plain_file_only = false) {
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK lets it return at once from a FIFO
    // that has no writer, so that the check below can refuse it.
    const int flags = O_RDONLY | O_CLOEXEC | (plain_file_only ? O_NOFOLLOW | O_NONBLOCK : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (struct stat st{}; plain_file_only && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            // Saved before the close, which may overwrite errno.
            const std::error_code ec(errno, std::system_category());
            ::close(fd);
            return std::unexpected(ec);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// "de.json" is a pack and "de.at.json" one with the id "de.at". A file named just ".json" has no
// extension by the path rules and is none, and neither is "de.JSON".
bool is_pack_file(const fs::path& path) { return path.extension() == ".json" && !path.stem().empty(); }

// Ids go into JSON answers, so bytes that are not UTF-8 are replaced.
std::string id_of(const fs::path& path) { return app::to_valid_utf8(path.stem().native()); }

struct RawPack {
    // Empty when the pack declares no name, which parsing lets pass; list_packs and load_pack each
    // report it in their own way.
    std::optional<std::string> name;
    std::map<std::string, std::string> strings;
};

// The pack file's text as a RawPack, or the reason it is not one.
Expected<RawPack, std::string> parse_raw_pack(std::string_view text) {
    auto parsed = app::parse_refusing_duplicates<nlohmann::json>(
        text,
        [](const app::KeyPlace& place, std::string_view key) {
            return place.depth == 1 && (key == "id" || key == "name" || key == "strings");
        },
        app::kStoredFileLimits, "the pack");
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const nlohmann::json& value = *parsed;
    if (!value.is_object()) return std::unexpected(app::invalid_type(value, "a pack object"));
    RawPack pack;
    // The type of `id` is checked but its value is not kept, because the file's name sets the id.
    // A null counts as absent here, as it does for `name` and `strings`.
    if (auto id = value.find("id"); id != value.end() && !id->is_null() && !id->is_string())
        return std::unexpected(app::invalid_type(*id, "a string") + " for `id`");
    if (auto name = value.find("name"); name != value.end() && !name->is_null()) {
        if (!name->is_string()) return std::unexpected(app::invalid_type(*name, "a string") + " for `name`");
        pack.name = name->get<std::string>();
    }
    if (auto strings = value.find("strings"); strings != value.end() && !strings->is_null()) {
        if (!strings->is_object())
            return std::unexpected(app::invalid_type(*strings, "a map of texts") + " for `strings`");
        // One entry that is not a text refuses the whole pack. A pack without `strings` is
        // accepted with an empty map.
        for (const auto& [key, entry] : strings->items()) {
            if (!entry.is_string())
                return std::unexpected(app::invalid_type(entry, "a string") + " for `strings`.`" + key + "`");
            pack.strings[key] = entry.get<std::string>();
        }
    }
    return pack;
}

// A pack id names one file of the packs folder and nothing else.
bool is_plain_pack_id(std::string_view id) {
    // A NUL would end the C string given to open, so the file opened would not be the one the id
    // spells.
    return app::is_single_component(id) && id.find(':') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

}  // namespace

nlohmann::ordered_json to_json(const LanguageEntry& entry) {
    nlohmann::ordered_json out;
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["shipped"] = entry.shipped;
    // The key is present only for a pack with a problem; such an entry keeps an empty name.
    if (entry.problem) out["problem"] = *entry.problem;
    return out;
}

nlohmann::ordered_json to_json(const LanguagePack& pack) {
    nlohmann::ordered_json out;
    out["id"] = pack.id;
    out["name"] = pack.name;
    nlohmann::ordered_json strings = nlohmann::ordered_json::object();
    for (const auto& [key, text] : pack.strings) strings[key] = text;  // std::map: byte order
    out["strings"] = std::move(strings);
    return out;
}

Result<fs::path> languages_dir() {
    auto home = TRY(app::quorrel_home_dir());
    return home / kPacksFolderName;
}

Result<fs::path> language_choice_path() {
    auto home = TRY(app::quorrel_home_dir());
    return home / kChoiceFileName;
}

// A folder that cannot be read gives no ids, and one that fails midway gives those found so far;
// neither is reported as an error.
std::vector<std::string> pack_ids_in(const fs::path& folder) {
    std::vector<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return ids;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (is_pack_file(it->path())) ids.push_back(id_of(it->path()));
    }
    std::ranges::sort(ids);
    return ids;
}

std::vector<LanguageEntry> list_packs(const fs::path& packs, const std::optional<fs::path>& shipped) {
    std::set<std::string, std::less<>> shipped_ids;
    if (shipped)
        for (auto& id : pack_ids_in(*shipped)) shipped_ids.insert(std::move(id));

    std::vector<LanguageEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(packs, ec);
    if (ec) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!is_pack_file(path)) continue;
        LanguageEntry entry;
        entry.id = id_of(path);
        // Only the id is compared, so a shipped pack keeps its flag after the user has edited it.
        entry.shipped = shipped_ids.contains(entry.id);
        auto text = read_text(path);
        if (!text) {
            entry.problem = text.error().message();
        } else if (auto raw = parse_raw_pack(*text); !raw) {
            entry.problem = raw.error();
        } else if (!raw->name) {
            entry.problem = "the pack declares no name";
        } else {
            entry.name = *raw->name;
        }
        // A broken pack is listed as well, so the user can see it and its reason.
        entries.push_back(std::move(entry));
    }
    std::ranges::sort(entries, {}, &LanguageEntry::id);
    return entries;
}

Result<LanguagePack> load_pack(const fs::path& packs, std::string_view id) {
    // Checked before the id becomes part of a path, so that it cannot lead out of the packs
    // folder.
    if (!is_plain_pack_id(id)) return std::unexpected(errors::language_not_found(std::string(id)));
    auto text = read_text(packs / (std::string(id) + ".json"), true);
    // Whatever keeps the file from being read counts as not found; a file that was read but is no
    // usable pack is reported as invalid, with the reason.
    if (!text) return std::unexpected(errors::language_not_found(std::string(id)));
    auto raw = parse_raw_pack(*text);
    if (!raw) return std::unexpected(errors::language_invalid(std::string(id), raw.error()));
    if (!raw->name) return std::unexpected(errors::language_invalid(std::string(id), "no name"));
    return LanguagePack{std::string(id), std::move(*raw->name), std::move(raw->strings)};
}

std::string read_choice(const fs::path& choice_file) {
    auto text = read_text(choice_file);
    // Trimming lets a hand-edited "de\n" count as "de". An unreadable file and a blank one both
    // give an empty choice.
    return text ? app::trimmed(*text) : std::string();
}

Result<void> write_choice(const fs::path& choice_file, std::string_view id) {
    return app::save_text_atomic(choice_file, id);
}

// Returns the sorted ids of the packs it wrote: with "de" and "fr" in `from` and "de" already in
// `to`, that is just "fr". An error ends the copying, but packs written before it stay, and a
// later call passes over them.
Result<std::vector<std::string>> copy_json_files(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    std::vector<std::string> copied;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(app_error_from_io(ec));
        const fs::path& source = it->path();
        if (!is_pack_file(source)) continue;
        const fs::path target = to / source.filename();
        // Spares reading a source whose name is taken. The target's links are not followed, so a
        // link that leads nowhere also counts as taken.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        const std::string id = source.stem().string();
        auto bytes = app::read_plain_file(source, app::kStoredFileLimits.max_bytes);
        if (!bytes) return std::unexpected(bytes.error());
        // The read can succeed without giving any bytes to copy; that source is passed over
        // without an error.
        if (!*bytes) continue;
        // A pack is the user's to edit: one put there meanwhile (by hand or by another copy) stays.
        const auto change = [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
            // An empty optional leaves the target alone, and a text is what gets written. This
            // test, made during the edit, settles the matter if the file appeared after the
            // earlier check.
            if (now) return std::optional<std::string>{};
            return std::optional<std::string>(**bytes);
        };
        const app::HandEditFaults faults{
            .unreadable = [](std::string cause) { return errors::io_error(std::move(cause)); },
            .unwritable = [](std::string cause) { return errors::io_error(std::move(cause)); }};
        // False means nothing was written, so the id is not reported as copied.
        if (!TRY(app::edit_hand_edited({.path = target, .max_bytes = app::kStoredFileLimits.max_bytes},
                                       packs_write_lock(), change, faults)))
            continue;
        copied.push_back(app::to_valid_utf8(id));
    }
    std::ranges::sort(copied);
    return copied;
}

}  // namespace tarnwick::editor::language
