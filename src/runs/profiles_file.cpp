/*
 * Reads a TOML profiles file for viewing and saves a list of edits to it. A save replays the edits
 * on the text they were made on, writes the result to a candidate copy beside the target, has the
 * engine check that copy, and renames it over the target. SHA-256 digests of the raw bytes tie the
 * steps together: the view hands one out, and the save compares it with the file before writing
 * and again just before the rename, unless overwriting was asked for. Failures after the candidate
 * path is chosen go through a cleanup that removes the copy.
 */
#include "runs/profiles_file.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/atomic_write.h"
#include "core/digest.h"
#include "core/json_read.h"
#include "core/record_reader.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "formats/toml_edit.h"
#include "runs/engine_call.h"
#include "runs/profile_ids.h"

namespace tarnwick::runs {

namespace {

namespace jr = app::json_read;

// Stripped from the front of the text before TOML parsing, but kept in the digest and in the text
// handed out.
constexpr std::string_view kMark = "\xEF\xBB\xBF";

// A "set"'s value as TOML source text, numbers and dates kept as written; or the reason it is refused.
Expected<std::string, std::string> toml_value_from_edit(const nlohmann::json& value);

// The whole file, or the error the view and the digest answer.
Result<std::string> file_bytes(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return std::unexpected(errors::profiles_file_missing(path));
    // Tested ahead of the open, because opening a directory for reading can succeed on some
    // platforms and fail only later.
    if (std::filesystem::is_directory(status))
        return std::unexpected(errors::profiles_file_unreadable(path, std::strerror(EISDIR)));
    // The size is checked before reading, so an oversized regular file is never loaded into
    // memory. Other kinds of file skip the check, as they have no meaningful size.
    if (std::filesystem::is_regular_file(status) &&
        std::filesystem::file_size(path, ec) > formats::kTomlMaxBytes)
        return std::unexpected(
            errors::profiles_file_unreadable(path, "it is larger than a profiles file may be"));
    // Cleared so that a leftover errno from an earlier call is not reported as the reason; if the
    // open sets none, EACCES stands in.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(
            errors::profiles_file_unreadable(path, std::strerror(errno != 0 ? errno : EACCES)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(errors::profiles_file_unreadable(path, std::strerror(EIO)));
    return bytes;
}

// Where the first sequence that is not UTF-8 stands.
std::string invalid_utf8_at(std::string_view bytes) {
    // Steps over whole sequences, so the offset counts bytes, not characters. For the bytes 61 C3
    // A9 FF it moves from 0 to 1 to 3 and reports byte 3.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto unit = app::decode_utf8(bytes.substr(at));
        if (!unit.valid) return "invalid utf-8 sequence at byte " + std::to_string(at);
        at += unit.length;
    }
    // Reached only when each sequence decodes; the caller comes here after the validity check has
    // already failed.
    return "invalid utf-8";
}

struct PathOnly {
    std::string path;
};
constexpr std::array<jr::Field<PathOnly>, 1> kPathFields{{
    {"path", jr::Presence::required, &jr::assign<&PathOnly::path, &jr::read_string>},
}};

}  // namespace

// Asks the engine which file it uses by listing its profiles without naming a file. Output that
// does not parse, lacks a string `path` or has an empty one is reported as not being a profiles
// document.
Result<std::string> declared_profiles_file_path(const std::string& engine) {
    auto text = drovik_profiles_stdout(engine, {"profiles", "--json"});
    if (!text) return std::unexpected(text.error());
    auto parsed = jr::parse_text(*text, 64u << 20, "the profiles document");
    if (!parsed) return std::unexpected(not_a_profiles_document(engine, parsed.error().text(), *text));
    auto only = jr::read_struct<PathOnly>(parsed->root(), "PathOnly", kPathFields);
    if (!only) return std::unexpected(not_a_profiles_document(engine, only.error().text(), *text));
    if (only->path.empty()) return std::unexpected(not_a_profiles_document(engine, "`path` is empty", *text));
    return only->path;
}

// Hashes the raw bytes, with no change to line ends or a leading mark, so the result can be
// compared with the digest in a view.
Result<std::string> sha256_of_file(const std::string& path) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return app::sha256_hex(*bytes);
}

Result<nlohmann::ordered_json> read_profiles_file_view(const std::string& path) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    // Taken over the bytes as read, before the mark is removed. The view's `text` holds the same
    // bytes, so hashing it gives `sha256` again, which save_profiles_file requires of its base
    // text.
    const std::string digest = app::sha256_hex(*bytes);
    // Checked before the text goes into the view, since JSON strings must be UTF-8 and nlohmann
    // throws on others when dumping.
    if (!app::is_valid_utf8(*bytes))
        return std::unexpected(errors::profiles_file_unreadable(path, invalid_utf8_at(*bytes)));
    std::string_view document = *bytes;
    if (document.starts_with(kMark)) document.remove_prefix(kMark.size());
    auto parsed = formats::TomlDocument::parse(document);
    if (!parsed) return std::unexpected(errors::profiles_file_not_toml(path, parsed.error().message()));
    nlohmann::ordered_json view;
    view["path"] = path;
    view["sha256"] = digest;
    view["text"] = std::move(*bytes);
    view["root"] = parsed->table_tree();
    return view;
}

namespace {

using Kind = formats::TomlDocument::ItemKind;
using Path = std::vector<std::string>;

std::string ticked(std::string_view key) { return "`" + std::string(key) + "`"; }

// A document edit's failure as its message.
Expected<void, std::string> edit_text(Result<void> edited) {
    if (!edited) return std::unexpected(edited.error().message());
    return {};
}

// Each key of `table` names a standard table, from the root down.
Expected<void, std::string> find_edit_table(const formats::TomlDocument& document, const Path& table) {
    // Checks each prefix in turn: for a table of a, b it looks up [a], then [a, b], so the message
    // names the first key that fails. An empty path is the root and passes. Arrays of tables and
    // plain values are refused.
    Path at;
    for (const auto& key : table) {
        at.push_back(key);
        const Kind kind = document.kind_at(at);
        if (kind == Kind::absent) return std::unexpected("there is no table " + ticked(key) + " there");
        if (kind != Kind::table) return std::unexpected(ticked(key) + " is not a table");
    }
    return {};
}

Path joined(const Path& table, const std::string& key) {
    Path path = table;
    path.push_back(key);
    return path;
}

// Applies one edit to the document in place, checking first that the target has the kind the
// operation expects. Nothing here undoes earlier edits, so after a failure the caller must drop
// the document.
Expected<void, std::string> apply_edit(formats::TomlDocument& document, const ProfilesEdit& edit) {
    switch (edit.op) {
        case ProfilesEdit::Op::set: {
            // The value is converted before the table is looked up, so when both are wrong the
            // value's error is the one reported.
            auto value = toml_value_from_edit(edit.value);
            if (!value) return std::unexpected(value.error());
            if (auto found = find_edit_table(document, edit.table); !found) return found;
            const auto path = joined(edit.table, edit.key);
            const Kind kind = document.kind_at(path);
            // A set creates a missing field or replaces an existing value. Tables are refused,
            // since replacing one would drop all that it holds.
            if (kind != Kind::absent && kind != Kind::value)
                return std::unexpected(ticked(edit.key) + " is a table, and a value does not replace one");
            return edit_text(document.set_text_at(path, *value));
        }
        case ProfilesEdit::Op::remove_field: {
            if (auto found = find_edit_table(document, edit.table); !found) return found;
            const auto path = joined(edit.table, edit.key);
            const Kind kind = document.kind_at(path);
            if (kind == Kind::absent) return std::unexpected("there is no " + ticked(edit.key) + " there");
            if (kind != Kind::value) return std::unexpected(ticked(edit.key) + " is a table, not a field");
            return edit_text(document.remove_at(path));
        }
        case ProfilesEdit::Op::add_table: {
            if (auto found = find_edit_table(document, edit.table); !found) return found;
            const auto path = joined(edit.table, edit.key);
            // Any existing item blocks the addition, a plain value as much as a table.
            if (document.kind_at(path) != Kind::absent)
                return std::unexpected(ticked(edit.key) + " is already there");
            return edit_text(document.add_table_at(path));
        }
        case ProfilesEdit::Op::remove_table: {
            // Must precede the parent path below, because end() - 1 on an empty vector is
            // undefined.
            if (edit.table.empty()) return std::unexpected(std::string("the root table is not removable"));
            const Path parent(edit.table.begin(), edit.table.end() - 1);
            // The parent is checked first, so a missing ancestor is named in the message rather
            // than the last key.
            if (auto found = find_edit_table(document, parent); !found) return found;
            const std::string& last = edit.table.back();
            switch (document.kind_at(edit.table)) {
                case Kind::absent:
                    return std::unexpected("there is no table " + ticked(last) + " there");
                case Kind::array_of_tables:
                    return std::unexpected(ticked(last) + " is an array of tables, not a table");
                case Kind::value:
                    return std::unexpected(ticked(last) + " is a field, not a table");
                default:
                    return edit_text(document.remove_at(edit.table));
            }
        }
    }
    return {};
}

// The default stands for datetime; written_of_kind is called with integer, floating and datetime
// only.
std::string_view kind_name(formats::TomlDocument::ValueKind kind) {
    using VK = formats::TomlDocument::ValueKind;
    switch (kind) {
        case VK::integer:
            return "an integer";
        case VK::floating:
            return "a float";
        default:
            return "a datetime";
    }
}

// A value of a known kind written as text: it must read as one TOML value of that kind.
Expected<std::string, std::string> written_of_kind(const std::string& text,
                                                   formats::TomlDocument::ValueKind want) {
    // The text is returned exactly as given, so an integer written 0xFF or 1_000 keeps that form.
    // For a wanted integer, 1.5 is a valid TOML value of another kind and gives "`1.5` is not an
    // integer".
    auto kind = formats::TomlDocument::value_kind(text);
    if (!kind)
        return std::unexpected("that is not " + std::string(kind_name(want)) + ": " + kind.error().message());
    if (*kind != want) return std::unexpected(ticked(text) + " is not " + std::string(kind_name(want)));
    return text;
}

// One message covers every shape mismatch, so it does not tell which nested part failed.
constexpr std::string_view kEditValueMismatch = "data did not match any variant of untagged enum EditValue";
// The outermost value is at depth 0, so a value nested 32 levels below it still passes and one at
// 33 is refused. This bounds the recursion here and in toml_value_from_edit.
constexpr std::size_t kEditValueDepth = 32;

// Whether a value has the shape of an edit's value, down to its items and entries.
bool fits_edit_value(const nlohmann::json& value, std::size_t depth) {
    // Checks shape only: a kind of "integer" with the value "abc" passes here and is refused when
    // toml_value_from_edit reads it. Fields that a kind does not use are ignored.
    if (depth > kEditValueDepth || !value.is_object()) return false;
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return false;
    const auto& name = kind->get_ref<const std::string&>();
    // A missing field gives false without running the check, so the checks can rely on a value
    // being there.
    const auto has = [&](const char* key, auto check) {
        auto it = value.find(key);
        return it != value.end() && check(*it);
    };
    if (name == "literal") return has("text", [](const auto& v) { return v.is_string(); });
    if (name == "string" || name == "integer" || name == "float" || name == "datetime")
        return has("value", [](const auto& v) { return v.is_string(); });
    if (name == "boolean") return has("value", [](const auto& v) { return v.is_boolean(); });
    if (name == "array")
        return has("items", [&](const auto& v) {
            if (!v.is_array()) return false;
            for (const auto& item : v)
                if (!fits_edit_value(item, depth + 1)) return false;
            return true;
        });
    if (name == "inlineTable")
        return has("entries", [&](const auto& v) {
            if (!v.is_array()) return false;
            for (const auto& entry : v) {
                // The contains tests come first because operator[] on a const json object is
                // undefined for an absent key.
                if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string() ||
                    !entry.contains("value"))
                    return false;
                // Optional: absent, null, true and false are all accepted. It is not used when the
                // TOML text is built.
                if (auto r = entry.find("readOnly"); r != entry.end() && !r->is_boolean() && !r->is_null())
                    return false;
                if (!fits_edit_value(entry["value"], depth + 1)) return false;
            }
            return true;
        });
    return false;
}

// Writes the bytes to the candidate and flushes them to disk before returning success. On failure
// it closes the descriptor but leaves the file, which the caller removes through
// discard_candidate_copy. The path argument supplies the permissions and the name used in errors;
// that file is not written.
Result<void> write_synced(const std::filesystem::path& candidate, std::string_view bytes,
                          const std::string& path) {
    const auto failed = [&](int error) {
        return std::unexpected(errors::profiles_file_write_failed(
            path,
            "the candidate copy " + candidate.string() + " could not be written: " + std::strerror(error)));
    };
    struct stat st {};
    // The rename will put this copy in the target's place, so it asks for the target's permission
    // bits: 0600 stays 0600. When the target cannot be examined, 0644 is used. The process umask
    // applies to either.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    // O_NOFOLLOW makes the open fail if the candidate name is a symbolic link, so the write cannot
    // land in another file. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return failed(errno);
    // A write may take fewer bytes than offered. With 10 bytes and a first write of 4, the next
    // starts at offset 4 and offers 6. Empty content skips the loop and leaves an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted by a signal before anything was written; the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before close, which may overwrite errno. A write of zero bytes sets no errno,
            // so it is reported as EIO instead of looping forever.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return failed(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the
    // target's name on a file with incomplete content.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    // Some file systems report a delayed write error only at close, so its result counts as well.
    if (::close(fd) != 0) return failed(errno);
    return {};
}

// Returns the error that caused the cleanup, so callers can pass it straight on. Only when the
// copy could not be removed is that error wrapped with the leftover's path and the reason; a copy
// that is already gone counts as removed.
AppError discard_candidate_copy(const std::filesystem::path& candidate, AppError error) {
    std::error_code ec;
    std::filesystem::remove(candidate, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return error;
    return errors::rollback_incomplete(std::move(error), {candidate.string() + " (" + ec.message() + ")"});
}

// Stops at the first bad item and returns no partial list. Within an item the order is op, table,
// key, value, which decides the message when several are wrong. An empty array gives an empty
// list.
Expected<std::vector<ProfilesEdit>, std::string> read_edit_list(const nlohmann::json& edits) {
    if (!edits.is_array()) return std::unexpected(app::invalid_type(edits, "a sequence"));
    std::vector<ProfilesEdit> out;
    for (const auto& item : edits) {
        if (!item.is_object())
            return std::unexpected(app::invalid_type(item, "internally tagged enum DrovikProfilesEdit"));
        auto op = item.find("op");
        if (op == item.end()) return std::unexpected(std::string("missing field `op`"));
        if (!op->is_string())
            return std::unexpected(app::invalid_type(*op, "internally tagged enum DrovikProfilesEdit"));
        ProfilesEdit edit;
        const auto& name = op->get_ref<const std::string&>();
        std::string variant;
        if (name == "set")
            edit.op = ProfilesEdit::Op::set, variant = "Set";
        else if (name == "removeField")
            edit.op = ProfilesEdit::Op::remove_field, variant = "RemoveField";
        else if (name == "addTable")
            edit.op = ProfilesEdit::Op::add_table, variant = "AddTable";
        else if (name == "removeTable")
            edit.op = ProfilesEdit::Op::remove_table, variant = "RemoveTable";
        else
            return std::unexpected("unknown variant `" + name +
                                   "`, expected one of `set`, `removeField`, `addTable`, `removeTable`");
        const std::string struct_name = "struct variant DrovikProfilesEdit::" + variant;
        auto table = item.find("table");
        if (table == item.end()) return std::unexpected(std::string("missing field `table`"));
        if (!table->is_array()) return std::unexpected(app::invalid_type(*table, "a sequence"));
        for (const auto& key : *table) {
            if (!key.is_string()) return std::unexpected(app::invalid_type(key, "a string"));
            edit.table.push_back(key.get<std::string>());
        }
        // A table removal names its target wholly by `table`, so a `key` sent with it is ignored.
        if (edit.op != ProfilesEdit::Op::remove_table) {
            auto key = item.find("key");
            if (key == item.end()) return std::unexpected(std::string("missing field `key`"));
            if (!key->is_string()) return std::unexpected(app::invalid_type(*key, "a string"));
            edit.key = key->get<std::string>();
        }
        if (edit.op == ProfilesEdit::Op::set) {
            auto value = item.find("value");
            if (value == item.end()) return std::unexpected(std::string("missing field `value`"));
            // Only the shape is settled here. Whether the text is valid TOML is found when the
            // edit is applied, where the error can carry the edit's index.
            if (!fits_edit_value(*value, 0)) return std::unexpected(std::string(kEditValueMismatch));
            edit.value = *value;
        }
        out.push_back(std::move(edit));
    }
    return out;
}

Expected<std::string, std::string> toml_value_from_edit(const nlohmann::json& value) {
    using VK = formats::TomlDocument::ValueKind;
    // This walks nested values too, so the code below can index fields without testing for them.
    // Recursive calls repeat the check on their own part.
    if (!fits_edit_value(value, 0)) return std::unexpected(std::string(kEditValueMismatch));
    const auto& kind = value["kind"].get_ref<const std::string&>();
    if (kind == "literal") {
        const auto& text = value["text"].get_ref<const std::string&>();
        // Any single TOML value will do, whatever its kind, and its text is kept as written.
        if (auto read = formats::TomlDocument::value_kind(text); !read)
            return std::unexpected("that is not a TOML value: " + read.error().message());
        return text;
    }
    if (kind == "string") {
        // Strings go through the TOML writer, which adds the quotes and escapes; the text must not
        // be pasted in raw.
        auto written = formats::toml_value_text(value["value"]);
        if (!written) return std::unexpected(written.error().message());
        return std::move(*written);
    }
    if (kind == "boolean") return std::string(value["value"].get<bool>() ? "true" : "false");
    if (kind == "integer") return written_of_kind(value["value"].get<std::string>(), VK::integer);
    if (kind == "float") return written_of_kind(value["value"].get<std::string>(), VK::floating);
    if (kind == "datetime") return written_of_kind(value["value"].get<std::string>(), VK::datetime);
    if (kind == "array") {
        std::string out = "[";
        for (const auto& item : value["items"]) {
            auto text = toml_value_from_edit(item);
            if (!text) return text;
            // A length above 1 means an item already follows the bracket. Integer items 1 and 2
            // give "[1, 2]", and no items give "[]".
            if (out.size() > 1) out += ", ";
            out += *text;
        }
        return out + "]";
    }
    // An inline table: a key given twice keeps its first place and its last value.
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& entry : value["entries"]) {
        auto text = toml_value_from_edit(entry["value"]);
        if (!text) return text;
        const auto& key = entry["key"].get_ref<const std::string&>();
        // TOML forbids a key twice in one inline table, so repeats are merged: a = 1, b = 2, a = 3
        // becomes "{ a = 3, b = 2 }". Keys are compared as plain text, before any quoting.
        auto same =
            std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        if (same != members.end())
            same->second = std::move(*text);
        else
            members.emplace_back(key, std::move(*text));
    }
    if (members.empty()) return std::string("{}");
    std::string out = "{ ";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ", ";
        // Keys are rendered through toml_key_text because one that is not a bare TOML key, such as
        // "a b", needs quotes.
        out += formats::toml_key_text(members[i].first) + " = " + members[i].second;
    }
    return out + " }";
}

}  // namespace

// Adds the argument error to read_edit_list's plain message; the edits are not matched against a
// document until the save.
Result<std::vector<ProfilesEdit>> read_profiles_edits(const nlohmann::json& edits) {
    auto read = read_edit_list(edits);
    if (!read) return std::unexpected(errors::argument_invalid(std::move(read).error()));
    return std::move(*read);
}

Result<std::filesystem::path> candidate_copy_path(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    // A path ending in a slash has an empty filename, and the dot names stand for directories;
    // none of these can be replaced by a rename.
    if (name.empty() || name == "." || name == ".." || !app::is_valid_utf8(name))
        return std::unexpected(errors::profiles_file_write_failed(path, "that path does not name a file"));
    // The copy sits in the target's own directory because a rename is atomic only within one file
    // system. For profiles.toml the name is .profiles.toml.tarnwick-, then a fresh UUID, then
    // .tmp, so concurrent saves do not share a copy.
    return file.parent_path() / ("." + name + ".tarnwick-" + app::random_uuid_v4() + ".tmp");
}

// Has the engine list and check the candidate, then puts it in place. The candidate must be
// completely written beforehand. On any error it is left where it is, and removing it is the
// caller's task.
Result<void> install_profiles_candidate(const std::string& engine, const std::string& path,
                                        const std::filesystem::path& candidate,
                                        const std::string& base_sha256, bool overwrite) {
    auto listing = drovik_profiles_stdout(engine, {"profiles", "--json", "--profiles", candidate.string()});
    if (!listing) return std::unexpected(listing.error());
    // The listing must be sound before any single check: a repeated id, for instance, ends the
    // save here. A file with no profiles passes, as there is nothing to check.
    auto ids = ids_from_json_text(*listing);
    if (!ids) return std::unexpected(not_a_profiles_document(engine, ids.error().message(), *listing));
    // Refusals are gathered over all the ids, so one save reports each profile the engine rejects.
    // Failing to run the engine is different and ends the loop at once.
    std::vector<ProfileRejection> refused;
    for (const auto& id : ids->profiles) {
        auto output =
            run_drovik_captured(engine, {"profiles", "--check", id, "--profiles", candidate.string()});
        if (!output) return std::unexpected(std::move(output).error());
        if (output->code == 0) continue;
        refused.push_back({id, exit_code_text(output->code), std::move(output->stderr_text)});
    }
    if (!refused.empty()) return std::unexpected(errors::profiles_file_rejected(std::move(refused)));
    // The engine runs above take time in which the file may have been changed, so its digest is
    // compared again as close to the rename as possible. The digest found is sent back with the
    // error. With overwrite set, the file's current content is not looked at.
    if (!overwrite) {
        auto now = sha256_of_file(path);
        if (!now) return std::unexpected(now.error());
        if (*now != base_sha256) return std::unexpected(errors::profiles_file_changed(*now, std::nullopt));
    }
    // The last step: before it the target is untouched, and after it the name refers to the
    // checked copy.
    if (auto renamed = app::replacing_rename(candidate, path); !renamed)
        return std::unexpected(errors::profiles_file_write_failed(path, renamed.error().message()));
    return {};
}

// Everything that can be refused without touching the disk comes first: the fingerprint, the parse
// and the edits. Then come the engine's declared path and the digest on disk, and only after those
// is the candidate written.
Result<nlohmann::ordered_json> save_profiles_file(const std::string& engine, const ProfilesSave& save) {
    // Text and digest both come from the caller. If they disagreed, the later comparison with the
    // file would vouch for a text other than the one being edited.
    if (app::sha256_hex(save.base_text) != save.base_sha256)
        return std::unexpected(errors::profiles_edit_invalid(
            std::nullopt, "the text the changes were made on is not the one its fingerprint names"));
    std::string_view document_text = save.base_text;
    if (document_text.starts_with(kMark)) document_text.remove_prefix(kMark.size());
    auto document = formats::TomlDocument::parse(document_text);
    if (!document)
        return std::unexpected(errors::profiles_edit_invalid(std::nullopt, document.error().message()));
    // Edits run in list order on one document, so a later edit sees the earlier ones: an addTable
    // can be followed by a set inside the new table. The error carries the zero-based index of the
    // edit that failed.
    for (std::size_t i = 0; i < save.edits.size(); ++i)
        if (auto applied = apply_edit(*document, save.edits[i]); !applied)
            return std::unexpected(errors::profiles_edit_invalid(i, applied.error()));
    auto declared = declared_profiles_file_path(engine);
    if (!declared) return std::unexpected(declared.error());
    // Refused even with overwrite set, since the edits belong to a file the engine no longer uses.
    // The error names the new path, with its digest if that file can be read.
    if (*declared != save.base_path) {
        auto digest = sha256_of_file(*declared);
        return std::unexpected(
            errors::profiles_file_changed(digest ? std::optional(*digest) : std::nullopt, *declared));
    }
    // An early comparison that spares the candidate write and the engine runs when the file has
    // already changed. It does not replace the one before the rename.
    if (!save.overwrite) {
        auto now = sha256_of_file(save.base_path);
        if (!now) return std::unexpected(now.error());
        if (*now != save.base_sha256)
            return std::unexpected(errors::profiles_file_changed(*now, std::nullopt));
    }
    auto candidate = candidate_copy_path(save.base_path);
    if (!candidate) return std::unexpected(candidate.error());
    // candidate_copy_path checks only the file name, so a directory part that is not UTF-8 is
    // caught here, before the path is passed to the engine as an argument.
    if (!app::is_valid_utf8(candidate->string()))
        return std::unexpected(errors::profiles_file_write_failed(
            save.base_path, "the candidate copy's path is not text: " + candidate->string()));
    // Given the whole base text, leading mark included, rather than the stripped view that was
    // parsed.
    const std::string text = formats::restore_text_layout(document->text(), save.base_text);
    // A failed write may already have created the file, so this path goes through the cleanup as
    // well.
    if (auto written = write_synced(*candidate, text, save.base_path); !written)
        return std::unexpected(discard_candidate_copy(*candidate, written.error()));
    if (auto installed =
            install_profiles_candidate(engine, save.base_path, *candidate, save.base_sha256, save.overwrite);
        !installed)
        return std::unexpected(discard_candidate_copy(*candidate, installed.error()));
    // Read back from disk, so the caller gets the digest and text to base its next save on. An
    // error from this point on comes after the rename, with the new content already in place.
    return read_profiles_file_view(save.base_path);
}

}  // namespace tarnwick::runs
