/*
 * Checks, previews and applies the setup steps a profile declares for its waiting supervision, and
 * runs an optional command to verify the result. A step either replaces a whole file or merges a
 * value into a JSON or TOML file, where a marker text tells our earlier array items from someone
 * else's in the JSON merge. Checking and applying both go through setup_target_path, which keeps
 * targets inside the home directory, and through the same readers and merges, so a step counts as
 * satisfied when merging again would change nothing. A repair validates the steps, writes them in
 * order, fills in the profile's file fields and checks again; the outermost function then saves
 * the profile. A separate search compares a setup with the shipped profiles and their superseded
 * versions to offer a newer one.
 */
#include "profiles/setup_steps.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/folders.h"
#include "core/json_limits.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "formats/toml_edit.h"
#include "platform/process.h"
#include "profiles/checks.h"
#include "profiles/mcp_wiring.h"
#include "profiles/store.h"

namespace tarnwick::profiles {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Counted in characters by first_characters, so the text kept may take more than 200 bytes.
constexpr std::size_t kForeignChars = 200;

// Native path bytes need not be UTF-8, while these texts end up in messages and JSON, where a
// strict dump throws on invalid bytes.
std::string setup_path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

// At most `limit` characters of a UTF-8 text, cut between characters.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // just before a lead byte. With "añb" and a limit of 2, the second byte of "ñ" is skipped,
        // "b" is the third character, and the first three bytes, "añ", are returned.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (count++ == limit) return std::string(text.substr(0, at));
    }
    return std::string(text);
}

// One line without spaces. The replace handler substitutes invalid UTF-8, where the default
// handler would throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

bool only_white_space(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A target's text: a missing file is empty. A file that is there but cannot be read as UTF-8 text (or
// is too large, or is a link) is an error, since writing our part alone over it would lose what it holds.
Result<std::string> read_target_text(const fs::path& target) {
    std::error_code ec;
    // symlink_status looks at the entry itself, where fs::status would follow the link and hide
    // it. A failed lookup does not count as a link; the read below then reports what is wrong.
    if (fs::is_symlink(fs::symlink_status(target, ec)))
        return std::unexpected(errors::io_error(
            setup_path_text(target) + " es un enlace. No se ha tocado: se escribiría en otro sitio."));
    auto bytes = app::read_stored_file(target);
    // A missing file is the one read failure treated as empty. Turning others, such as denied
    // permission, into empty text would let a merge write our part over content it never saw.
    if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) return std::string();
    if (!bytes)
        return std::unexpected(errors::io_error(setup_path_text(target) + ": " + bytes.error().message()));
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::io_error(
            setup_path_text(target) +
            " no es texto UTF-8. No se ha tocado: la única copia de lo que haya ahí es ésa."));
    return std::move(*bytes);
}

// Whether `path` is `root` or below it, component by component.
bool is_within(const fs::path& path, const fs::path& root) {
    // The walk stops at the first component that differs. Reaching the end of root means path lies
    // below it, so "/home/ab" is not within "/home/a", as a plain prefix test would claim. The
    // second condition accepts a root with a trailing slash, whose last component is empty.
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end() || (std::next(r) == root.end() && r->empty());
}

// A JSON target: a missing or blank file is an empty object.
Result<json> read_json_target(const fs::path& target) {
    const std::string text = TRY(read_target_text(target));
    // Blank text is not valid JSON, so without this an empty settings file would be refused
    // instead of filled.
    if (only_white_space(text)) return json::object();
    auto value = app::parse_json_bounded<json>(text, app::kStoredFileLimits, "a configuration file");
    if (!value)
        return std::unexpected(
            errors::io_error(setup_path_text(target) + " no es JSON válido (" + value.error().text +
                             "). No se ha tocado: la única copia de lo que haya ahí es ésa."));
    return std::move(*value);
}

// A TOML target: a missing file is an empty document.
Result<formats::TomlDocument> read_toml_target(const fs::path& target) {
    const std::string text = TRY(read_target_text(target));
    auto document = formats::TomlDocument::parse(text);
    if (!document)
        return std::unexpected(
            errors::io_error(setup_path_text(target) + " no es TOML válido (" + document.error().message() +
                             "). No se ha tocado: la única copia de lo que haya ahí es ésa."));
    return std::move(*document);
}

AppError os_error(const std::error_code& ec) { return errors::io_error(ec.message()); }

// Through a temporary file beside the target and a rename, so the target is replaced in one step.
Result<void> write_setup_target(const fs::path& target, std::string_view text) {
    const fs::path parent = target.parent_path();
    // A bare file name has an empty parent path, and the temporary file needs a folder to stand
    // in.
    if (parent.empty() || !target.has_filename())
        return std::unexpected(errors::io_error(setup_path_text(target) + " no tiene directorio padre"));
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error(ec));
    // Kept in the target's own folder because a rename cannot cross file systems. For
    // "settings.json" and process 42 the name is ".settings.json.42.setup.tmp".
    const fs::path temporary =
        parent / ("." + target.filename().native() + "." + std::to_string(::getpid()) + ".setup.tmp");
    // O_TRUNC reuses a leftover of the same name, and O_NOFOLLOW makes the open fail if a link
    // stands there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::unexpected(os_error(std::error_code(errno, std::generic_category())));
    std::size_t done = 0;
    int fault = 0;
    // A write may take fewer bytes than asked, so the loop continues from what was done. An
    // interrupted call is repeated; another error ends the loop and is kept in fault.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fault = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the target's name does not come to point at
    // content that has not reached the disk. close runs even after a fault, to release the
    // descriptor, and the first error is the one reported.
    if (fault == 0 && ::fsync(fd) != 0) fault = errno;
    if (::close(fd) != 0 && fault == 0) fault = errno;
    if (fault == 0) {
        fs::rename(temporary, target, ec);
        if (!ec) return {};
    } else {
        ec = std::error_code(fault, std::generic_category());
    }
    // Reached when writing or renaming failed. The cleanup has its own error code so that it
    // cannot overwrite the cause held in ec.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(os_error(ec));
}

}  // namespace

// These names are the values of "verified" in the JSON. With no default label the compiler can
// warn about a new enumerator; a value outside the cases reads as "unknown".
std::string_view verify_outcome_name(VerifyOutcome outcome) {
    switch (outcome) {
        case VerifyOutcome::yes:
            return "yes";
        case VerifyOutcome::no:
            return "no";
        case VerifyOutcome::unknown:
            break;
    }
    return "unknown";
}

// ordered_json keeps the members in the order they are set here. "foreign" is left out, not null,
// when the step met no foreign value.
ordered_json to_json(const SetupStepStatus& status) {
    ordered_json out;
    out["describe"] = status.describe;
    out["satisfied"] = status.satisfied;
    out["path"] = status.path;
    if (status.foreign) {
        ordered_json foreign;
        foreign["pointer"] = status.foreign->pointer;
        foreign["value"] = status.foreign->value;
        out["foreign"] = std::move(foreign);
    }
    return out;
}

// Calls the step overload for the steps and again for the newer setup. "outdated" is absent when
// there is no newer setup to offer.
ordered_json to_json(const WaitingSetupStatus& status) {
    ordered_json out;
    out["profileReady"] = status.profile_ready;
    out["steps"] = ordered_json::array();
    for (const auto& step : status.steps) out["steps"].push_back(to_json(step));
    out["verified"] = verify_outcome_name(status.verified);
    if (status.outdated) {
        ordered_json outdated;
        outdated["profileName"] = status.outdated->profile_name;
        outdated["current"] = to_json(status.outdated->current);
        out["outdated"] = std::move(outdated);
    }
    return out;
}

ordered_json to_json(const WaitingSetupRepair& repair) {
    ordered_json out;
    out["profile"] = to_json(repair.profile);
    out["status"] = to_json(repair.status);
    return out;
}

// Searches the value's compact JSON text, so a marker in a key or string at any depth counts:
// {"hooks":[{"command":"run --tag"}]} carries "--tag". The text searched is escaped, so a marker
// holding a quote or backslash would not appear there as written.
bool carries_marker(const json& value, std::string_view marker) {
    return compact(value).find(marker) != std::string::npos;
}

// Objects merge member by member, arrays keep other people's items, and anything else, including
// two values of different types, is replaced by ours. Members that ours does not name survive
// untouched. Applying the result again with the same input gives the same document when our array
// items carry the marker, which the satisfied test relies on.
json json_merge(const json& current, const json& ours, std::string_view marker) {
    if (current.is_object() && ours.is_object()) {
        json out = current;
        for (const auto& [key, value] : ours.items()) {
            auto found = out.find(key);
            if (found != out.end()) {
                *found = json_merge(*found, value, marker);
            } else {
                out[key] = value;
            }
        }
        return out;
    }
    if (current.is_array() && ours.is_array()) {
        json out = json::array();
        // Marked items are dropped before ours are appended, so an older version of our item is
        // replaced instead of piling up. With marker "tag", ["x","tag 1"] merged with ["tag 2"]
        // gives ["x","tag 2"]. The marker is not looked for when two scalars meet; find_foreign
        // covers those places.
        for (const auto& item : current)
            if (!carries_marker(item, marker)) out.push_back(item);
        for (const auto& item : ours) out.push_back(item);
        return out;
    }
    return ours;
}

// Returns the first listed pointer at which a value stands without our marker. A null found there
// counts as a value. Without a keep_foreign list nothing is foreign, and the merge may replace
// what it meets.
std::optional<ForeignValue> find_foreign(const json& document, const WaitingSetupStep& step) {
    if (!step.keep_foreign) return std::nullopt;
    for (const auto& pointer : *step.keep_foreign) {
        const json* found = nullptr;
        try {
            const json::json_pointer at(pointer);
            if (document.contains(at)) found = &document.at(at);
        } catch (const json::exception&) {
            continue;  // not a pointer, or one that cannot be followed: nothing is there
        }
        if (found == nullptr || carries_marker(*found, step.marker)) continue;
        // A string is shown bare; other types are shown as JSON, so 5 becomes "5" and an object
        // its compact text.
        const std::string text = found->is_string() ? found->get<std::string>() : compact(*found);
        return ForeignValue{pointer, first_characters(text, kForeignChars)};
    }
    return std::nullopt;
}

// Accepts a path when its nearest existing folder, with links resolved, lies inside the resolved
// home. The path returned is the unresolved one, and a link at the target itself is left for
// read_target_text to detect.
std::optional<fs::path> setup_target_path(const fs::path& home, std::string_view text) {
    auto target = home_relative_path(home, text);
    if (!target || !target->has_parent_path()) return std::nullopt;
    std::error_code ec;
    // Home may itself be reached through a link, so both sides of the later comparison are
    // resolved; otherwise a valid folder could look as if it were outside.
    const fs::path canonical_home = fs::canonical(home, ec);
    if (ec) return std::nullopt;
    // The folders still to be made hold no links; the first one that is there is resolved.
    fs::path existing = target->parent_path();
    // fs::canonical fails on a path that does not exist, so the search climbs first. For
    // ~/.tool/conf/a.json with only ~/.tool present, it moves from conf to .tool and resolves
    // that. If .tool links to a folder outside home, the check below refuses the path.
    while (!fs::exists(existing, ec)) {
        if (!is_within(existing, home) || existing == home || !existing.has_parent_path())
            return std::nullopt;
        existing = existing.parent_path();
    }
    const fs::path resolved = fs::canonical(existing, ec);
    if (ec || !is_within(resolved, canonical_home)) return std::nullopt;
    return target;
}

// Works out one step's state without writing. A path outside home or a target that cannot be read
// or parsed is not an error here: satisfied keeps its default and the description still tells
// which step it is.
SetupStepStatus setup_step_status(const WaitingSetupStep& step, const fs::path& home) {
    SetupStepStatus status;
    const auto target = setup_target_path(home, step.path);
    if (!target) {
        status.describe = step.path + " — fuera del directorio personal, no se aplicará";
        status.path = step.path;
        return status;
    }
    status.path = setup_path_text(*target);
    switch (step.kind) {
        case WaitingSetupStep::Kind::file: {
            status.describe = "Escribir " + step.path;
            auto bytes = app::read_stored_file(*target);
            // The whole file must match byte for byte, since applying this kind replaces the whole
            // file.
            status.satisfied = bytes && *bytes == step.content;
            break;
        }
        case WaitingSetupStep::Kind::json_merge: {
            status.describe = "Añadir lo nuestro a " + step.path + ", conservando el resto";
            auto current = read_json_target(*target);
            if (!current) break;
            status.foreign = find_foreign(*current, step);
            // A dry run of the merge: equal values mean there is nothing left to write. Parsed
            // values are compared, so indentation and member order in the file do not matter. A
            // foreign value rules out satisfied even when the rest is in place.
            status.satisfied = !status.foreign && json_merge(*current, step.value, step.marker) == *current;
            break;
        }
        case WaitingSetupStep::Kind::toml_merge: {
            status.describe = "Añadir lo nuestro a " + step.path + ", conservando el resto";
            auto document = read_toml_target(*target);
            if (!document) break;
            // merge edits the document in memory, so its text has to be taken beforehand. A failed
            // merge also counts as not satisfied.
            const std::string before = document->text();
            status.satisfied =
                document->merge(step.value, step.marker).has_value() && document->text() == before;
            break;
        }
    }
    return status;
}

namespace {

// The chain of member names down through objects of exactly one member whose value is an object.
std::vector<std::string> entry_path_of(const json& value) {
    std::vector<std::string> path;
    const json* at = &value;
    while (at->is_object() && at->size() == 1 && at->begin().value().is_object()) {
        path.push_back(at->begin().key());
        at = &at->begin().value();
    }
    return path;
}

// The pointer returned points into document, so it is valid only while document lives unchanged.
// Null means some name on the path is missing or its parent is not an object; an empty path gives
// the document itself.
const json* json_at(const json& document, const std::vector<std::string>& path) {
    const json* at = &document;
    for (const auto& name : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(name);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// The members of an object as TOML lines (members TOML cannot hold left out).
std::string toml_members_text(const json& object) {
    std::string text;
    if (!object.is_object()) return text;
    for (const auto& [key, value] : object.items()) {
        auto rendered = formats::toml_value_text(value);
        if (!rendered) continue;
        const bool bare = !key.empty() && key.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789-_") == std::string::npos;
        // Keys with characters outside TOML's bare set, and empty keys, are written as quoted JSON
        // strings: a.b becomes "a.b" in quotes, where a bare a.b would mean a nested key.
        text += (bare ? key : compact(json(key))) + " = " + *rendered + "\n";
    }
    return text;
}

std::string joined_path(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& name : path) out += (out.empty() ? "" : ".") + name;
    return out;
}

// `command` of an entry, or the first element of one that is an array.
std::string entry_command(const json& entry) {
    // An empty text stands for "no command to show", whether the member is missing or has another
    // shape. {"command":["run","-v"]} gives "run".
    if (!entry.is_object()) return "";
    const auto command = entry.find("command");
    if (command == entry.end()) return "";
    if (command->is_string()) return command->get<std::string>();
    if (command->is_array() && !command->empty() && command->front().is_string())
        return command->front().get<std::string>();
    return "";
}

// The members of `document` that `value` names.
json named_members(const json& document, const json& value) {
    json out = json::object();
    if (!document.is_object() || !value.is_object()) return out;
    for (const auto& [key, ignored] : value.items())
        if (const auto it = document.find(key); it != document.end()) out[key] = *it;
    return out;
}

// Builds the before and after texts for the part of the document the step touches, not for the
// whole file. merged must come from merging step.value into current, since both are looked up
// along the path taken from that value.
GlobalStepPlan plan_merge(const json& current, const json& merged, const WaitingSetupStep& step, bool toml) {
    const auto path = entry_path_of(step.value);
    const auto render = [&](const json& entry) {
        if (!toml) return entry.dump(2, ' ', false, json::error_handler_t::replace);
        return (path.empty() ? std::string() : "[" + joined_path(path) + "]\n") + toml_members_text(entry);
    };
    GlobalStepPlan plan;
    // Without a single nested entry, the top-level members named by the step are compared. For
    // {"a":1,"b":2} the preview shows a and b and leaves out the file's other members. before
    // stays unset when none of them exist yet.
    if (path.empty()) {
        const json before = named_members(current, step.value);
        if (!before.empty()) plan.before = render(before);
        plan.after = render(named_members(merged, step.value));
        return plan;
    }
    const json* before = json_at(current, path);
    const json* after = json_at(merged, path);
    plan.after = render(after ? *after : json::object());
    if (before && !before->is_null()) {
        plan.before = render(*before);
        // An existing entry that the merge would alter is reported with its command; one that
        // already equals the result is not.
        if (!after || *before != *after) plan.foreign_command = entry_command(*before);
    }
    return plan;
}

}  // namespace

// Computes what applying the step would change, without writing. It takes a target already
// resolved by the caller and does not check that it lies within home.
Result<GlobalStepPlan> plan_global_step(const WaitingSetupStep& step, const fs::path& target) {
    switch (step.kind) {
        case WaitingSetupStep::Kind::file: {
            GlobalStepPlan plan{.after = step.content};
            // A file that is missing, unreadable or not UTF-8 leaves before unset, so the plan
            // still shows the new content.
            if (auto bytes = app::read_stored_file(target); bytes && app::is_valid_utf8(*bytes))
                plan.before = std::move(*bytes);
            return plan;
        }
        case WaitingSetupStep::Kind::json_merge: {
            const json current = TRY(read_json_target(target));
            return plan_merge(current, json_merge(current, step.value, step.marker), step, false);
        }
        case WaitingSetupStep::Kind::toml_merge: {
            auto document = TRY(read_toml_target(target));
            const auto path = entry_path_of(step.value);
            // Extracts from the TOML document, as JSON, the top-level members the step names, so
            // that plan_merge can serve both formats. Absent ones come back null and are skipped.
            const auto top = [&](const formats::TomlDocument& doc) {
                json out = json::object();
                if (step.value.is_object())
                    for (const auto& [key, ignored] : step.value.items())
                        if (auto v = doc.value_at({key}); !v.is_null()) out[key] = std::move(v);
                return out;
            };
            // Must be taken before the merge, which changes document in place; afterwards the old
            // values would be gone.
            const json current = top(document);
            if (auto merged = document.merge(step.value, step.marker); !merged)
                return std::unexpected(errors::io_error(merged.error().message()));
            return plan_merge(current, top(document), step, true);
        }
    }
    return GlobalStepPlan{};
}

// Reads the target again instead of relying on an earlier status or plan, so the merge starts from
// what is on disk now. Success does not prove the file was written: a foreign value also ends in
// success, and a status check is what reveals it.
Result<void> apply_setup_step(const WaitingSetupStep& step, const fs::path& target) {
    switch (step.kind) {
        case WaitingSetupStep::Kind::file:
            return write_setup_target(target, step.content);
        case WaitingSetupStep::Kind::json_merge: {
            const json current = TRY(read_json_target(target));
            // Someone else's value where ours would go: it stays, and so does the file.
            if (find_foreign(current, step)) return {};
            const json merged = json_merge(current, step.value, step.marker);
            return write_setup_target(target,
                                      merged.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
        }
        case WaitingSetupStep::Kind::toml_merge: {
            auto document = TRY(read_toml_target(target));
            if (auto merged = document.merge(step.value, step.marker); !merged)
                return std::unexpected(errors::io_error(merged.error().message()));
            return write_setup_target(target, document.text());
        }
    }
    return {};
}

// yes and no are given only after the command exits with code 0 within the time limit; then they
// tell whether its output contains the expected text. A command that is absent, cannot start,
// fails or runs too long gives unknown, so a broken check is not mistaken for a negative answer.
VerifyOutcome run_waiting_verify(const std::optional<WaitingVerify>& verify,
                                 std::chrono::milliseconds timeout) {
    if (!verify) return VerifyOutcome::unknown;
    platform::SpawnOptions options;
    options.argv.push_back(verify->command);
    options.argv.insert(options.argv.end(), verify->args.begin(), verify->args.end());
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::null;
    auto process = platform::spawn_process(options);
    if (!process) return VerifyOutcome::unknown;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One deadline covers both reading and waiting, so slow output uses up the time left for the
    // exit. The floor of 0 matters because a negative timeout makes poll wait without limit.
    auto left = [&] {
        return std::max<std::chrono::milliseconds::rep>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    };
    std::string output;
    const int fd = process->stdout_pipe().get();
    bool timed_out = false;
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        // The cap keeps the value within int for the cast. A result of 0 is treated as the
        // timeout.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left(), 1'000'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        char buffer[8192];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap the output is drained but not kept, so a chatty command cannot block.
        if (output.size() < kVerifyOutputCap)
            output.append(buffer, std::min(static_cast<std::size_t>(n), kVerifyOutputCap - output.size()));
    }
    std::optional<platform::ExitStatus> status;
    if (!timed_out) {
        // End of output does not mean the process has ended, as it may close stdout and carry on,
        // so the exit is awaited with the time that remains.
        auto waited = process->wait_for(std::chrono::milliseconds(left()));
        if (waited && *waited) status = **waited;
    }
    // Reached on a timeout, or when the wait gave no exit status. The whole group is killed so
    // that helpers started by the command do not outlive the check, and the wait then collects the
    // child.
    if (!status) {
        process->kill_group();
        ignore_failure(process->wait(), "the child was killed; waiting reaps it");
        return VerifyOutcome::unknown;
    }
    if (!status->code || *status->code != 0) return VerifyOutcome::unknown;
    return app::to_valid_utf8(output).find(verify->contains) != std::string::npos ? VerifyOutcome::yes
                                                                                  : VerifyOutcome::no;
}

// The waiting file must match in every case. The other files are compared only when the setup
// names them, so a profile may set extra ones and still be ready.
bool waiting_profile_ready(const AgentProfile& profile, const WaitingSetup& setup) {
    if (profile.waiting_file != setup.file) return false;
    if (setup.working_file && profile.working_file != setup.working_file) return false;
    if (setup.error_file && profile.error_file != setup.error_file) return false;
    if (setup.prompt_file && profile.prompt_file != setup.prompt_file) return false;
    if (setup.session_status_file &&
        (!profile.session_status || profile.session_status->file != *setup.session_status_file))
        return false;
    return true;
}

// Writes nothing itself, but it does run the profile's verify command and can block for up to
// about the timeout. A profile without a setup gets the default status.
WaitingSetupStatus check_waiting_setup(const AgentProfile& profile, const fs::path& home,
                                       std::chrono::milliseconds timeout) {
    WaitingSetupStatus status;
    if (!profile.waiting_setup) return status;
    const WaitingSetup& setup = *profile.waiting_setup;
    status.profile_ready = waiting_profile_ready(profile, setup);
    for (const auto& step : setup.steps) status.steps.push_back(setup_step_status(step, home));
    status.verified = run_waiting_verify(setup.verify, timeout);
    return status;
}

Result<WaitingSetupRepair> repair_waiting_setup(const AgentProfile& profile, const fs::path& home,
                                                std::chrono::milliseconds timeout) {
    if (!profile.waiting_setup)
        return std::unexpected(errors::io_error("este perfil no declara cómo se instala su supervisión"));
    // All steps are validated before the first write, so a bad declaration leaves the disk alone.
    // A later failure while applying ends the repair, and steps already written stay in place.
    TRY_VOID(check_waiting_setup_steps(profile.id, profile));
    const WaitingSetup& setup = *profile.waiting_setup;
    for (const auto& step : setup.steps) {
        const auto target = setup_target_path(home, step.path);
        if (!target)
            return std::unexpected(errors::io_error(
                step.path + " cae fuera del directorio personal, así que no se ha aplicado"));
        TRY_VOID(apply_setup_step(step, *target));
    }
    WaitingSetupRepair repair{profile, {}};
    // A copy is changed, so the caller's profile stays as it was and saving is left to the caller.
    // The fields set here are the ones waiting_profile_ready compares, and the check below uses
    // the changed copy so that it sees them.
    AgentProfile& changed = repair.profile;
    changed.waiting_file = setup.file;
    if (setup.working_file) changed.working_file = setup.working_file;
    if (setup.error_file) changed.error_file = setup.error_file;
    if (setup.prompt_file) changed.prompt_file = setup.prompt_file;
    if (setup.session_status_file) {
        if (!changed.session_status) changed.session_status = SessionStatusSource{};
        changed.session_status->file = *setup.session_status_file;
    }
    repair.status = check_waiting_setup(changed, home, timeout);
    return repair;
}

// Gives the current shipped setup when the given one equals a superseded version of it. An
// unrecognised setup, such as one edited by hand, gives nothing, so it is not offered a
// replacement.
std::optional<OutdatedSetup> find_outdated_waiting_setup(const WaitingSetup& setup,
                                                         const std::optional<fs::path>& shipped) {
    if (!shipped) return std::nullopt;
    struct Shipped {
        std::string id;
        std::string name;
        WaitingSetup setup;
    };
    auto read_setup_file = [](const fs::path& file) -> std::optional<json> {
        // Also skips the "_superseded" folder, which sits beside the profiles and has no .json
        // extension.
        if (file.extension() != ".json") return std::nullopt;
        auto bytes = app::read_stored_file(file);
        if (!bytes) return std::nullopt;
        auto value = app::parse_json_bounded<json>(*bytes, app::kStoredFileLimits, "a shipped profile");
        if (!value) return std::nullopt;
        return std::move(*value);
    };
    std::vector<Shipped> profiles;
    std::error_code ec;
    fs::directory_iterator it(*shipped, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path file = it->path();
        auto value = read_setup_file(file);
        if (!value) continue;
        auto current = waiting_setup_from_value(*value);
        if (!current) continue;
        const std::string id = app::to_valid_utf8(file.stem().native());
        auto name = value->find("name");
        profiles.push_back(
            {id, name != value->end() && name->is_string() ? name->get<std::string>() : id, *current});
    }
    // A setup that matches some current profile is up to date, even if it also appears among
    // another profile's older versions.
    if (std::any_of(profiles.begin(), profiles.end(), [&](const Shipped& p) { return p.setup == setup; }))
        return std::nullopt;
    // Directory order is unspecified; sorting by id makes the profile whose name is reported the
    // same on every run.
    std::sort(profiles.begin(), profiles.end(),
              [](const Shipped& a, const Shipped& b) { return a.id < b.id; });
    // These point into profiles, which must not grow or be reordered from here on.
    std::vector<const Shipped*> kept;
    for (const auto& profile : profiles) {
        fs::directory_iterator older(*shipped / "_superseded" / profile.id, ec);
        // A profile without a folder of earlier versions is passed over, not treated as a failure.
        if (ec) continue;
        for (; older != fs::directory_iterator(); older.increment(ec)) {
            if (ec) break;
            auto value = read_setup_file(older->path());
            if (!value) continue;
            auto earlier = waiting_setup_from_value(*value);
            if (earlier && *earlier == setup) {
                kept.push_back(&profile);
                break;
            }
        }
    }
    if (kept.empty()) return std::nullopt;
    // Several profiles may have shared the old setup. If a and b both now hold X, the answer is X
    // under a's name; if b holds Y instead, the choice is ambiguous and nothing is offered.
    for (const auto* profile : kept)
        if (!(profile->setup == kept.front()->setup)) return std::nullopt;
    return OutdatedSetup{kept.front()->name, kept.front()->setup};
}

// The outdated search runs apart from the check because it needs the shipped folder, and it is
// skipped when the profile has no setup.
Result<WaitingSetupStatus> waiting_setup_check_of(const AgentProfile& profile,
                                                  const std::optional<fs::path>& shipped,
                                                  std::chrono::milliseconds timeout) {
    const fs::path home = TRY(app::profile_dir());
    WaitingSetupStatus status = check_waiting_setup(profile, home, timeout);
    if (profile.waiting_setup) status.outdated = find_outdated_waiting_setup(*profile.waiting_setup, shipped);
    return status;
}

Result<WaitingSetupRepair> waiting_setup_repair_of(const AgentProfile& profile,
                                                   const std::optional<fs::path>& shipped,
                                                   std::chrono::milliseconds timeout) {
    const fs::path home = TRY(app::profile_dir());
    WaitingSetupRepair repair = TRY(repair_waiting_setup(profile, home, timeout));
    // The dereference relies on repair_waiting_setup having failed already for a profile without a
    // setup; the repaired profile is a copy that keeps it.
    repair.status.outdated = find_outdated_waiting_setup(*repair.profile.waiting_setup, shipped);
    const fs::path agents = TRY(agents_dir());
    // The profile is saved after the steps have succeeded, so a failed step does not leave a
    // stored profile naming files that were not set up. The saved form replaces the one returned,
    // and the change is marked only once saving has worked.
    repair.profile = TRY(write_agent_profile(agents, repair.profile));
    mark_mcp_changed(repair.profile.id);
    return repair;
}

}  // namespace tarnwick::profiles
