/*
 * Reads the preferences file strictly into one record and writes that record back whole. Text goes
 * through preferences_from_text (byte-order mark, repeated keys) and then preferences_from_json,
 * whose member readers stop at the first wrong value and hand up a description that becomes the
 * preferences_invalid error. Both output forms come from write, with or without the derived
 * members. The writers share one process-wide mutex, while loading takes no lock. Secret rows and
 * folder trust are changed through update_preferences, and folder_is_trusted keeps its own copy of
 * the trust list, tied to the file's stamp.
 */
#include "machine/preferences.h"
#include "core/expected.h"

#include <array>
#include <exception>
#include <mutex>
#include <tuple>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/json_strict.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "machine/derived.h"

namespace tarnwick::machine {

namespace {

using nlohmann::json;
// The member readers fail with plain text that names the field; preferences_from_json turns it
// into an AppError at the end.
template <class T>
using Read = Expected<T, std::string>;

// Serves two checks: known_once refuses a repeat of these keys, and write skips them among the
// `other` members. A new member has to be added here, in read_preferences and in write together: a
// key listed here but not handled by read_preferences would land in `other` and be dropped at the
// next save.
constexpr std::array<std::string_view, 16> kKnownKeys = {
    "drovikarExe",
    "drovikarExeMissing",
    "drovikarExeFound",
    "drovikarExeOrigin",
    "drovikarExeSearched",
    "stellwortUrl",
    "stellwortTokenPath",
    "stellwortClientTokenPath",
    "stellwortClientTokenPathMissing",
    "stellwortDomains",
    "proposalTools",
    "secrets",
    "keepAwakeDuringRuns",
    "delegateInstructionsFile",
    "delegateInstructionsFileState",
    "trustedFolders",
};
constexpr std::array<std::string_view, 3> kToolKeys = {"command", "args", "secrets"};
constexpr std::array<std::string_view, 2> kRowKeys = {"name", "lastFour"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

std::string type_error(const json& value, std::string_view key, std::string_view expected) {
    return "field `" + std::string(key) + "`: invalid type: " + app::stored_type_name(value) + ", expected " +
           std::string(expected);
}

Read<std::string> as_text(const json& value, std::string_view key) {
    if (!value.is_string()) return std::unexpected(type_error(value, key, "a string"));
    return value.get<std::string>();
}

// One item of the wrong type refuses the whole list; the message names the list's key, not the
// item's position.
Read<std::vector<std::string>> as_texts(const json& value, std::string_view key) {
    if (!value.is_array()) return std::unexpected(type_error(value, key, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return std::unexpected(type_error(item, key, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Members that may be absent or null.
template <class T, class Convert>
Read<std::optional<T>> optional_member(const json& object, std::string_view key, Convert convert) {
    auto it = object.find(key);
    // Absent and null both succeed with an empty optional, so the caller can tell "not given" from
    // a failed conversion.
    if (it == object.end() || it->is_null()) return std::optional<T>{};
    Read<T> value = convert(*it, key);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

// A member's value that may be null.
template <class T, class Convert>
Read<std::optional<T>> nullable(const json& value, std::string_view key, Convert convert) {
    if (value.is_null()) return std::optional<T>{};
    Read<T> read = convert(value, key);
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
}

Read<bool> as_bool(const json& value, std::string_view key) {
    if (!value.is_boolean()) return std::unexpected(type_error(value, key, "a boolean"));
    return value.get<bool>();
}

Read<DrovikOrigin> as_origin(const json& value, std::string_view key) {
    auto text = as_text(value, key);
    if (!text) return std::unexpected(text.error());
    if (*text == "path") return DrovikOrigin::path;
    if (*text == "userFolder") return DrovikOrigin::user_folder;
    return std::unexpected("field `" + std::string(key) + "`: unknown variant `" + *text +
                           "`, expected `path` or `userFolder`");
}

Read<DelegateState> as_delegate_state(const json& value, std::string_view key) {
    auto text = as_text(value, key);
    if (!text) return std::unexpected(text.error());
    // Compares with the words to_text writes, so reading and writing cannot drift apart in
    // spelling. A new state has to join this list, or its own written form would be refused on the
    // next read.
    for (auto state : {DelegateState::deliverable, DelegateState::missing, DelegateState::unreadable,
                       DelegateState::too_large}) {
        if (*text == to_text(state)) return state;
    }
    return std::unexpected("field `" + std::string(key) + "`: unknown variant `" + *text +
                           "`, expected one of `deliverable`, `missing`, `unreadable`, `tooLarge`");
}

// Accepts a tool as an object or as an array by position. `host` serves the error text alone: a
// bad command under host `h` is reported as field `proposalTools.h.command`.
Read<ProposalTool> as_tool(const json& value, std::string_view host) {
    const std::string where = "proposalTools." + std::string(host);
    ProposalTool tool;
    // The array form: command, then args, then secrets; the later two may be left out.
    if (value.is_array()) {
        // One to three elements pass. An empty array and one of four or more are both refused,
        // each with its own ending of the message.
        if (value.empty() || value.size() > 3)
            return std::unexpected("field `" + where + "`: invalid length " + std::to_string(value.size()) +
                                   (value.empty() ? ", expected struct ProposalTool with 3 elements"
                                                  : ", expected fewer elements in array"));
        tool.command = TRY(as_text(value[0], where + ".command"));
        if (value.size() > 1) tool.args = TRY(as_texts(value[1], where + ".args"));
        if (value.size() > 2)
            tool.secrets = TRY(nullable<std::vector<std::string>>(value[2], where + ".secrets", as_texts));
        return tool;
    }
    if (!value.is_object()) return std::unexpected(type_error(value, where, "struct ProposalTool"));
    auto command = value.find("command");
    if (command == value.end()) return std::unexpected("field `" + where + "`: missing field `command`");
    auto text = as_text(*command, where + ".command");
    if (!text) return std::unexpected(text.error());
    tool.command = std::move(*text);
    // Absent args leave the list empty, but a null is refused, because as_texts wants an array.
    // The secrets below differ: there null counts as absent.
    if (auto args = value.find("args"); args != value.end()) {
        auto list = as_texts(*args, where + ".args");
        if (!list) return std::unexpected(list.error());
        tool.args = std::move(*list);
    }
    auto secrets = optional_member<std::vector<std::string>>(value, "secrets", as_texts);
    // optional_member was given the bare key `secrets`, so the tool's place is put in front here.
    if (!secrets) return std::unexpected(where + ": " + secrets.error());
    tool.secrets = std::move(*secrets);
    return tool;
}

// Only `name` and `lastFour` are taken from the object; other keys in it are passed over and not
// kept for the next save.
Read<SecretRow> as_row(const json& value, std::size_t index) {
    const std::string where = "secrets[" + std::to_string(index) + "]";
    if (!value.is_object()) return std::unexpected(type_error(value, where, "struct SecretRow"));
    SecretRow row;
    // Each key is paired with the field it fills. `name` comes first, so a row without it is
    // refused before `lastFour` is looked at.
    for (auto [key, target] : {std::pair<std::string_view, std::string*>{"name", &row.name},
                               std::pair<std::string_view, std::string*>{"lastFour", &row.last_four}}) {
        auto it = value.find(key);
        // A row without its last four characters shows none.
        if (it == value.end() && key == "lastFour") continue;
        if (it == value.end())
            return std::unexpected("field `" + where + "`: missing field `" + std::string(key) + "`");
        auto text = as_text(*it, where + "." + std::string(key));
        if (!text) return std::unexpected(text.error());
        *target = std::move(*text);
    }
    return row;
}

// Which keys may appear once, by where their object stands: the record itself, a proposal tool, a
// secret row. Objects held as plain values (the members this program does not know) keep the last
// of a repeated key.
bool known_once(const app::KeyPlace& place, std::string_view key) {
    // The path lists the keys down to the object, with `[]` standing for an array element. A
    // second `command` at {proposalTools, h} is refused; the same key inside an unknown member,
    // say at {mine, h}, matches no case and is let through.
    const auto& path = place.path;
    if (path.empty()) return listed(kKnownKeys, key);
    if (path.size() == 2 && path[0] == "proposalTools" && path[1] != "[]") return listed(kToolKeys, key);
    if (path.size() == 2 && path[0] == "secrets" && path[1] == "[]") return listed(kRowKeys, key);
    return false;
}

ordered_json texts_json(const std::vector<std::string>& texts) { return ordered_json(texts); }

// The order of the statements is the order of the keys in the output, since ordered_json keeps
// insertion order. The parameter `derived` selects the front end's form (true) or the file's form
// (false).
ordered_json write(const Preferences& p, bool derived) {
    ordered_json out = ordered_json::object();
    // An empty optional leaves its key out instead of writing null. A null read from the file
    // therefore disappears at the next save, which reads back the same.
    auto put_text = [&out](std::string_view key, const std::optional<std::string>& value) {
        if (value) out[std::string(key)] = *value;
    };
    auto put_bool = [&out](std::string_view key, const std::optional<bool>& value) {
        if (value) out[std::string(key)] = *value;
    };
    put_text("drovikarExe", p.drovikar_exe);
    if (derived) {
        put_bool("drovikarExeMissing", p.drovikar_exe_missing);
        put_text("drovikarExeFound", p.drovikar_exe_found);
        if (p.drovikar_exe_origin) out["drovikarExeOrigin"] = to_text(*p.drovikar_exe_origin);
        if (p.drovikar_exe_searched) out["drovikarExeSearched"] = texts_json(*p.drovikar_exe_searched);
    }
    put_text("stellwortUrl", p.stellwort_url);
    put_text("stellwortTokenPath", p.stellwort_token_path);
    put_text("stellwortClientTokenPath", p.stellwort_client_token_path);
    if (derived) put_bool("stellwortClientTokenPathMissing", p.stellwort_client_token_path_missing);
    // Empty lists are left out; reading a record without the key gives an empty list again, so
    // nothing is lost.
    if (!p.stellwort_domains.empty()) out["stellwortDomains"] = texts_json(p.stellwort_domains);
    if (!p.proposal_tools.empty()) {
        ordered_json tools = ordered_json::object();
        for (const auto& [host, tool] : p.proposal_tools) {
            ordered_json t = ordered_json::object();
            t["command"] = tool.command;
            if (!tool.args.empty()) t["args"] = texts_json(tool.args);
            // Tests presence, not emptiness: an empty list is written as `[]` and stays distinct
            // from no list at all, unlike args above.
            if (tool.secrets) t["secrets"] = texts_json(*tool.secrets);
            tools[host] = std::move(t);
        }
        out["proposalTools"] = std::move(tools);
    }
    if (!p.secrets.empty()) {
        ordered_json rows = ordered_json::array();
        for (const auto& row : p.secrets)
            rows.push_back(ordered_json{{"name", row.name}, {"lastFour", row.last_four}});
        out["secrets"] = std::move(rows);
    }
    put_bool("keepAwakeDuringRuns", p.keep_awake_during_runs);
    // The front end gets the path exactly as held, even a blank one, together with its state. The
    // file gets the path only when it is not blank, and never the state.
    if (derived) {
        put_text("delegateInstructionsFile", p.delegate_instructions_file);
        if (p.delegate_instructions_file_state)
            out["delegateInstructionsFileState"] = to_text(*p.delegate_instructions_file_state);
    } else if (p.delegate_instructions_file && !is_blank(*p.delegate_instructions_file)) {
        out["delegateInstructionsFile"] = *p.delegate_instructions_file;
    }
    if (!p.trusted_folders.empty()) out["trustedFolders"] = texts_json(p.trusted_folders);
    for (const auto& [key, value] : p.other) {
        // A member named like a known one can only come from code, never from a read: skip it so
        // the file never names a key twice.
        if (listed(kKnownKeys, key)) continue;
        out[key] = ordered_json(value);
    }
    return out;
}

// Held across load, change and save by every writer of the file in this process.
std::mutex& preferences_write_lock() {
    static std::mutex lock;
    return lock;
}

// The caller must hold preferences_write_lock; this function does not take it, so that
// update_preferences can call it with the lock already held.
Result<void> save_unlocked(const Preferences& preferences) {
    auto file = TRY(app::preferences_path());
    std::string text;
    // The text is finished before the file is touched, so a failure to serialise leaves the stored
    // record as it was. An exception from the JSON code is turned into an error result here and
    // does not reach the callers.
    try {
        text = TRY(app::stored_json_text(file, to_stored_json(preferences)));
    } catch (const std::exception& e) {
        return std::unexpected(
            errors::io_error("could not serialise the preferences: " + app::json_error_text(e.what())));
    }
    return app::save_text_atomic(file, text);
}

}  // namespace

std::string_view to_text(DrovikOrigin origin) { return origin == DrovikOrigin::path ? "path" : "userFolder"; }

std::string_view to_text(DelegateState state) {
    switch (state) {
        case DelegateState::deliverable:
            return "deliverable";
        case DelegateState::missing:
            return "missing";
        case DelegateState::unreadable:
            return "unreadable";
        case DelegateState::too_large:
            return "tooLarge";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return "missing";
}

ordered_json to_json(const Preferences& preferences) { return write(preferences, true); }
ordered_json to_stored_json(const Preferences& preferences) { return write(preferences, false); }

namespace {

// Strict about known members, lenient about unknown ones: a wrong type in a known member refuses
// the whole record, while an unknown member is kept as it is. Single values, and the derived
// `drovikarExeSearched`, may be null; `proposalTools`, `secrets`, `stellwortDomains` and
// `trustedFolders` may be absent but not null.
Expected<Preferences, std::string> read_preferences(const json& value) {
    if (!value.is_object()) return std::unexpected(app::stored_invalid_type(value, "struct Preferences"));
    Preferences p;
    // Members in the byte order of their keys (the parsed object's own order), so that of several
    // wrong members the first in that order is the one named.
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const json& member = it.value();
        if (key == "delegateInstructionsFile") {
            p.delegate_instructions_file = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "delegateInstructionsFileState") {
            p.delegate_instructions_file_state = TRY(nullable<DelegateState>(member, key, as_delegate_state));
        } else if (key == "drovikarExe") {
            p.drovikar_exe = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "drovikarExeFound") {
            p.drovikar_exe_found = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "drovikarExeMissing") {
            p.drovikar_exe_missing = TRY(nullable<bool>(member, key, as_bool));
        } else if (key == "drovikarExeOrigin") {
            p.drovikar_exe_origin = TRY(nullable<DrovikOrigin>(member, key, as_origin));
        } else if (key == "drovikarExeSearched") {
            p.drovikar_exe_searched = TRY(nullable<std::vector<std::string>>(member, key, as_texts));
        } else if (key == "keepAwakeDuringRuns") {
            p.keep_awake_during_runs = TRY(nullable<bool>(member, key, as_bool));
        } else if (key == "proposalTools") {
            if (!member.is_object()) return std::unexpected(type_error(member, "proposalTools", "a map"));
            for (auto tool = member.begin(); tool != member.end(); ++tool)
                p.proposal_tools[tool.key()] = TRY(as_tool(tool.value(), tool.key()));
        } else if (key == "secrets") {
            if (!member.is_array()) return std::unexpected(type_error(member, "secrets", "a sequence"));
            // The index goes into the error text, so a bad second row is reported as `secrets[1]`.
            for (std::size_t i = 0; i < member.size(); ++i) p.secrets.push_back(TRY(as_row(member[i], i)));
        } else if (key == "stellwortClientTokenPath") {
            p.stellwort_client_token_path = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "stellwortClientTokenPathMissing") {
            p.stellwort_client_token_path_missing = TRY(nullable<bool>(member, key, as_bool));
        } else if (key == "stellwortDomains") {
            p.stellwort_domains = TRY(as_texts(member, "stellwortDomains"));
        } else if (key == "stellwortTokenPath") {
            p.stellwort_token_path = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "stellwortUrl") {
            p.stellwort_url = TRY(nullable<std::string>(member, key, as_text));
        } else if (key == "trustedFolders") {
            p.trusted_folders = TRY(as_texts(member, "trustedFolders"));
        } else {
            // Kept as plain JSON, so a member written by another program survives a load and save
            // here.
            p.other[key] = member;
        }
    }
    return p;
}

}  // namespace

Result<Preferences> preferences_from_json(const json& value) {
    auto read = read_preferences(value);
    if (!read) return std::unexpected(errors::preferences_invalid(std::move(read).error()));
    return std::move(*read);
}

Result<Preferences> preferences_from_text(std::string_view text) {
    // The parser would skip a byte-order mark silently; JSON text does not start with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(errors::preferences_invalid(
            "expected value at line 1 column 1: the text starts with a byte-order mark"));
    // known_once decides which repeated keys are refused. This has to happen during parsing,
    // because the parsed object holds just one value per key.
    auto value =
        app::parse_refusing_duplicates<json>(text, known_once, app::kStoredFileLimits, "the preferences");
    if (!value) return std::unexpected(errors::preferences_invalid(std::move(value).error()));
    return preferences_from_json(*value);
}

// With no path, no readable bytes or bytes that are not UTF-8, the defaults come back without a
// log line; only text that fails as a record is logged. The caller cannot tell defaults from a
// stored record that is empty.
Preferences load_preferences() {
    auto file = app::preferences_path();
    if (!file) return {};
    auto bytes = app::read_stored_file(*file);
    if (!bytes || !app::is_valid_utf8(*bytes)) return {};
    auto read = preferences_from_text(*bytes);
    if (!read) {
        app::log_error("[preferences] " + file->string() +
                       " is unreadable, starting fresh: " + read.error().message());
        return {};
    }
    return std::move(*read);
}

// Writes the given record without loading first, so it replaces whatever was saved since the
// caller's own load. To change single members, use update_preferences.
Result<void> save_preferences(const Preferences& preferences) {
    std::lock_guard serialised(preferences_write_lock());
    return save_unlocked(preferences);
}

// `change` runs with the write lock held and must not call save_preferences, update_preferences or
// a function built on them, such as upsert_secret_row or set_folder_trust: the mutex is not
// recursive. Calling load_preferences is possible, as it takes no lock. The record is saved even
// when `change` altered nothing.
Result<void> update_preferences(const std::function<void(Preferences&)>& change) {
    std::lock_guard serialised(preferences_write_lock());
    Preferences preferences = load_preferences();
    change(preferences);
    return save_unlocked(preferences);
}

Result<void> upsert_secret_row(std::string_view name, std::string_view last_four) {
    return update_preferences([&](Preferences& p) {
        // The name is compared exactly, upper and lower case included. A match is changed in place
        // and so keeps its position in the list.
        for (auto& row : p.secrets) {
            if (row.name == name) {
                row.last_four = std::string(last_four);
                return;
            }
        }
        p.secrets.push_back({std::string(name), std::string(last_four)});
    });
}

Result<void> remove_secret_row(std::string_view name) {
    return update_preferences([&](Preferences& p) {
        std::erase_if(p.secrets, [&](const SecretRow& row) { return row.name == name; });
    });
}

std::vector<SecretRow> load_secret_rows() { return load_preferences().secrets; }

namespace {

// The folder with its links resolved as far as it exists, the rest kept as written.
fs::path resolved_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(folder, ec);
    // When the links cannot be resolved, the path is only tidied as text (`.` and `..` folded), so
    // a comparison is still possible.
    if (ec) return folder.lexically_normal();
    // `/srv/work/` becomes `/srv/work`, while `/` stays because one character is always left.
    // set_folder_trust compares stored entries as whole strings, so two spellings of one folder
    // would otherwise count as two entries.
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Compares part by part, not as text: `/srv/work/app` lies in `/srv/work`, but `/srv/workshop`
// does not, since `workshop` differs from `work`. A folder lies in itself.
bool lies_in(const fs::path& folder, const fs::path& outer) {
    auto mine = folder.begin();
    for (const auto& part : outer) {
        if (part.empty()) continue;
        // Running out of parts first means `folder` is shorter than `outer`, so it stands above it
        // and not inside.
        if (mine == folder.end() || *mine != part) return false;
        ++mine;
    }
    return true;
}

}  // namespace

std::vector<std::string> load_trusted_folders() { return load_preferences().trusted_folders; }

Result<fs::path> set_folder_trust(const fs::path& folder, bool trusted) {
    const std::string text = folder.string();
    // A NUL byte is refused because system calls end a path there, so the folder checked would not
    // be the one stored.
    if (text.empty() || !folder.is_absolute() || text.find('\0') != std::string::npos)
        return std::unexpected(errors::folder_trust_refused("the folder must be an absolute path: '" +
                                                            app::to_valid_utf8(text) + "'"));
    // Counts bytes of the path as given, before links are resolved.
    if (text.size() > 4096)
        return std::unexpected(errors::folder_trust_refused("the folder's path is too long"));
    std::error_code ec;
    // Taking trust back skips this test, so the entry of a folder since deleted can still be
    // removed. The overload with an error code does not throw: a folder that cannot be examined
    // counts as missing.
    if (trusted && !fs::is_directory(folder, ec))
        return std::unexpected(
            errors::folder_trust_refused("there is no folder " + app::to_valid_utf8(text) + " to trust"));
    // Stored in the same resolved form that folder_is_trusted gives the folder it is asked about;
    // without this, a folder reached through a link would not match.
    const fs::path resolved = resolved_folder(folder);
    bool full = false;
    auto saved = update_preferences([&](Preferences& p) {
        auto& list = p.trusted_folders;
        // Erasing before the size test lets a folder already listed be trusted again on a full
        // list: 1000 entries drop to 999, then the folder is appended at the end. It also keeps
        // the list free of duplicates of this folder.
        std::erase(list, resolved.string());
        if (!trusted) return;
        if (list.size() >= kMaxTrustedFolders) {
            // The callback cannot return an error, so the refusal is carried out through `full`.
            // The save still runs, with the list unchanged.
            full = true;
            return;
        }
        list.push_back(resolved.string());
    });
    // A failed save is reported ahead of a full list.
    TRY_VOID(saved);
    if (full)
        return std::unexpected(
            errors::folder_trust_refused("the trust list holds " + std::to_string(kMaxTrustedFolders) +
                                         " folders already; take the trust of one back first"));
    return resolved;
}

bool folder_is_trusted(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    // Asked before every git run: the list is read again only when the file's stamp changed.
    static std::mutex cache_lock;
    using Stamp = std::tuple<fs::path, fs::file_time_type, std::uintmax_t>;
    // The stamp and the list are shared by all threads and are touched only under cache_lock.
    static std::optional<Stamp> cached_stamp;
    static std::vector<std::string> cached;
    std::vector<std::string> list;
    {
        std::lock_guard guard(cache_lock);
        std::optional<Stamp> stamp;
        // The stamp is taken before the list is loaded. If the file changes in between, the newer
        // list is held under the older stamp, and the next call sees a difference and reads again.
        if (auto file = app::preferences_path()) {
            std::error_code time_ec, size_ec;
            auto written = fs::last_write_time(*file, time_ec);
            auto size = fs::file_size(*file, size_ec);
            if (!time_ec && !size_ec) stamp.emplace(*file, written, size);
        }
        // Without a stamp (no path, or the file cannot be examined) the list is read on each call.
        // The first test is needed because two empty optionals compare equal, which would keep an
        // old list in use.
        if (!stamp || stamp != cached_stamp) {
            cached = load_trusted_folders();
            cached_stamp = stamp;
        }
        // Copied out so that resolving the folder, which goes to the file system, happens without
        // holding the lock.
        list = cached;
    }
    if (list.empty()) return false;
    // Only the folder asked about is resolved here; the trusted ones are compared as stored.
    const fs::path resolved = resolved_folder(folder);
    for (const auto& trusted : list)
        if (lies_in(resolved, trusted)) return true;
    return false;
}

std::string secret_last_four(std::string_view secret) {
    constexpr std::size_t kShownFrom = 12;
    // Start of each character, so the last four are cut on character boundaries.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < secret.size();) {
        starts.push_back(at);
        // Moves on by the decoded length, so a character of several bytes gets one entry in
        // `starts`.
        at += app::decode_utf8(secret.substr(at)).length;
    }
    // With 11 characters the mask is returned. With 12, starts[8] is where the ninth begins, so
    // characters nine to twelve are shown and eight stay hidden.
    if (starts.size() < kShownFrom) return std::string(kSecretMask);
    // The secret may hold bytes that are not UTF-8, while the hint is stored as JSON text.
    return app::to_valid_utf8(secret.substr(starts[starts.size() - 4]));
}

}  // namespace tarnwick::machine
