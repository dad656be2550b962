/*
 * Converts six kinds of settings record between JSON and structs, with the same four functions for
 * each: one builds the defaults, one turns a key into a field index, one reads and one writes. A
 * read starts in a deserialize function, which hands read_record the JSON, a shape holding the key
 * lookup, a default-built record and a lambda that stores one field by its index. Lookup and
 * lambda share nothing but that index, so they must number the fields alike. The writers emit the
 * same key names the lookups recognise, and VcsSettings at the end holds the other five kinds
 * inside it.
 */
#include "settings/generated/vcs.h"

namespace tarnwick::editor::settings {

// The empty braces take every default from the type itself, so a changed default belongs in the
// declaration of GitSettings, not here.
GitSettings default_git_settings() { return {}; }
// Maps a key to its field index by switching on the length first, so a key is compared with two
// names at most. "largeFileMb" has 11 characters, fails against "inlineBlame" and then returns 10.
// A name must stand under its exact length or it can never match. The comparison is
// case-sensitive: "signoff" reaches case 7 but matches nothing there.
std::size_t git_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "signOff") return 8;
            break;
        case 8:
            if (key == "warnCrlf") return 4;
            break;
        case 10:
            if (key == "executable") return 1;
            break;
        case 11:
            if (key == "inlineBlame") return 0;
            if (key == "largeFileMb") return 10;
            break;
        case 12:
            if (key == "updateMethod") return 2;
            break;
        case 13:
            if (key == "incomingCheck") return 6;
            break;
        case 14:
            if (key == "warnLargeFiles") return 9;
            if (key == "showPushDialog") return 12;
            break;
        case 16:
            if (key == "warnDetachedHead") return 5;
            if (key == "warnBadFileNames") return 11;
            break;
        case 17:
            if (key == "protectedBranches") return 7;
            break;
        case 20:
            if (key == "combineStashAndShelf") return 14;
            break;
        case 23:
            if (key == "pushDialogOnlyProtected") return 13;
            break;
        case 24:
            if (key == "autoUpdateOnPushRejected") return 3;
            break;
    }
    // One past the last index, 14, and so the mark of an unknown key. A new field would take 15
    // itself, and this value would have to move to 16; otherwise unknown keys would be taken for
    // the new field.
    return 15;
}
// Reads the record by passing read_record the default record and a callback for single fields. The
// type given to read_value in a case decides what JSON that field accepts.
Read<GitSettings> deserialize_git_settings(const Json& value) {
    // Built once, on the first call, and shared by later calls; being const, it carries nothing
    // over from one read to the next.
    static const app::RecordReader::Shape shape{.record = "GitSettings", .names = kGitSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &git_settings_field_from_str};
    // Captures nothing: the record, the index and the field's JSON come in as arguments. The
    // result of take is returned as it is, so a field that fails to convert is reported to
    // read_record.
    return read_record(value, shape, default_git_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.inline_blame, read_value<bool>(field));
            // Stored as plain text, with no check here that the string names an existing program;
            // updateMethod, incomingCheck and protectedBranches are likewise not compared with a
            // list of accepted words.
            case 1: return take(out.executable, read_value<std::string>(field));
            case 2: return take(out.update_method, read_value<std::string>(field));
            case 3: return take(out.auto_update_on_push_rejected, read_value<bool>(field));
            case 4: return take(out.warn_crlf, read_value<bool>(field));
            case 5: return take(out.warn_detached_head, read_value<bool>(field));
            case 6: return take(out.incoming_check, read_value<std::string>(field));
            case 7: return take(out.protected_branches, read_value<std::string>(field));
            case 8: return take(out.sign_off, read_value<bool>(field));
            case 9: return take(out.warn_large_files, read_value<bool>(field));
            // The one number in this record; it is read as unsigned 32-bit, with no further range
            // applied here.
            case 10: return take(out.large_file_mb, read_value<std::uint32_t>(field));
            case 11: return take(out.warn_bad_file_names, read_value<bool>(field));
            case 12: return take(out.show_push_dialog, read_value<bool>(field));
            case 13: return take(out.push_dialog_only_protected, read_value<bool>(field));
            case 14: return take(out.combine_stash_and_shelf, read_value<bool>(field));
        }
        // Reached for an index without a case, such as the unknown-key value 15: it counts as
        // success and leaves the record untouched.
        return {};
    });
}
// Writes all fifteen fields, including those that still hold their default, so the output does not
// depend on what the defaults are. Each inner call picks the write_value overload for the member's
// type. A key renamed here must be renamed in the lookup too, or written settings would no longer
// be recognised when read back.
Json write_value(const GitSettings& value) {
    Json out = Json::object();
    out["inlineBlame"] = write_value(value.inline_blame);
    out["executable"] = write_value(value.executable);
    out["updateMethod"] = write_value(value.update_method);
    out["autoUpdateOnPushRejected"] = write_value(value.auto_update_on_push_rejected);
    out["warnCrlf"] = write_value(value.warn_crlf);
    out["warnDetachedHead"] = write_value(value.warn_detached_head);
    out["incomingCheck"] = write_value(value.incoming_check);
    out["protectedBranches"] = write_value(value.protected_branches);
    out["signOff"] = write_value(value.sign_off);
    out["warnLargeFiles"] = write_value(value.warn_large_files);
    out["largeFileMb"] = write_value(value.large_file_mb);
    out["warnBadFileNames"] = write_value(value.warn_bad_file_names);
    out["showPushDialog"] = write_value(value.show_push_dialog);
    out["pushDialogOnlyProtected"] = write_value(value.push_dialog_only_protected);
    out["combineStashAndShelf"] = write_value(value.combine_stash_and_shelf);
    return out;
}

// Also the starting record for deserialize_commit_settings, so a change to the type's own defaults
// reaches reading as well.
CommitSettings default_commit_settings() { return {}; }
// The same lookup by length for the commit fields. Three names share length 9 and three share
// length 12, so the full comparison is what tells them apart: "bodyLimit" fails against
// "checkTodo" and "limitBody" before it returns 11.
std::size_t commit_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "cleanup") return 6;
            break;
        case 8:
            if (key == "nonModal") return 0;
            if (key == "reformat") return 4;
            break;
        case 9:
            if (key == "checkTodo") return 3;
            if (key == "limitBody") return 10;
            if (key == "bodyLimit") return 11;
            break;
        case 11:
            if (key == "analyzeCode") return 2;
            break;
        case 12:
            if (key == "limitSubject") return 8;
            if (key == "subjectLimit") return 9;
            if (key == "wrapAtMargin") return 13;
            break;
        case 15:
            if (key == "optimizeImports") return 5;
            if (key == "showRightMargin") return 12;
            break;
        case 19:
            if (key == "clearInitialMessage") return 1;
            break;
        case 21:
            if (key == "blankLineAfterSubject") return 7;
            break;
    }
    // Fourteen fields use 0 to 13, which leaves 14 for a key that matched nothing.
    return 14;
}
// Fills a CommitSettings the same way. Adding a field takes a lookup entry under the right length,
// a case here with the same index, a line in the writer and a higher unknown-key value.
Read<CommitSettings> deserialize_commit_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CommitSettings", .names = kCommitSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &commit_settings_field_from_str};
    return read_record(value, shape, default_commit_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.non_modal, read_value<bool>(field));
            case 1: return take(out.clear_initial_message, read_value<bool>(field));
            case 2: return take(out.analyze_code, read_value<bool>(field));
            case 3: return take(out.check_todo, read_value<bool>(field));
            case 4: return take(out.reformat, read_value<bool>(field));
            case 5: return take(out.optimize_imports, read_value<bool>(field));
            case 6: return take(out.cleanup, read_value<bool>(field));
            case 7: return take(out.blank_line_after_subject, read_value<bool>(field));
            // The limit pairs are a switch and a number with near-identical names: limitSubject is
            // a bool at 8, subjectLimit a number at 9. Exchanging the two indices would make each
            // be read as the other's type.
            case 8: return take(out.limit_subject, read_value<bool>(field));
            // Stored whether or not limit_subject is on, so a number set earlier survives while
            // the limit is switched off. The body limit at 11 works alike.
            case 9: return take(out.subject_limit, read_value<std::uint32_t>(field));
            case 10: return take(out.limit_body, read_value<bool>(field));
            case 11: return take(out.body_limit, read_value<std::uint32_t>(field));
            case 12: return take(out.show_right_margin, read_value<bool>(field));
            case 13: return take(out.wrap_at_margin, read_value<bool>(field));
        }
        return {};
    });
}
// Writes the limits even when their switches are false, so turning a limit off does not lose its
// number.
Json write_value(const CommitSettings& value) {
    Json out = Json::object();
    out["nonModal"] = write_value(value.non_modal);
    out["clearInitialMessage"] = write_value(value.clear_initial_message);
    out["analyzeCode"] = write_value(value.analyze_code);
    out["checkTodo"] = write_value(value.check_todo);
    out["reformat"] = write_value(value.reformat);
    out["optimizeImports"] = write_value(value.optimize_imports);
    out["cleanup"] = write_value(value.cleanup);
    out["blankLineAfterSubject"] = write_value(value.blank_line_after_subject);
    out["limitSubject"] = write_value(value.limit_subject);
    out["subjectLimit"] = write_value(value.subject_limit);
    out["limitBody"] = write_value(value.limit_body);
    out["bodyLimit"] = write_value(value.body_limit);
    out["showRightMargin"] = write_value(value.show_right_margin);
    out["wrapAtMargin"] = write_value(value.wrap_at_margin);
    return out;
}

// Gives the confirmation record its type's own defaults.
VcsConfirmationSettings default_vcs_confirmation_settings() { return {}; }
// Here "onCreate" and "onDelete" share length 8, while the other three lengths hold one name each.
// The indices do not follow the length: "onPatchCreated", with 14 characters, is 4, and the longer
// "showUpdateOptions" is 2.
std::size_t vcs_confirmation_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "onCreate") return 0;
            if (key == "onDelete") return 1;
            break;
        case 14:
            if (key == "onPatchCreated") return 4;
            break;
        case 17:
            if (key == "showUpdateOptions") return 2;
            break;
        case 18:
            if (key == "confirmDropCommits") return 3;
            break;
    }
    return 5;
}
// Mixes two kinds of answer: the on... fields are text, the other two plain booleans. Index 5, an
// unknown key, falls past the switch and stores nothing.
Read<VcsConfirmationSettings> deserialize_vcs_confirmation_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "VcsConfirmationSettings", .names = kVcsConfirmationSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &vcs_confirmation_settings_field_from_str};
    return read_record(value, shape, default_vcs_confirmation_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.on_create, read_value<std::string>(field));
            case 1: return take(out.on_delete, read_value<std::string>(field));
            case 2: return take(out.show_update_options, read_value<bool>(field));
            case 3: return take(out.confirm_drop_commits, read_value<bool>(field));
            case 4: return take(out.on_patch_created, read_value<std::string>(field));
        }
        return {};
    });
}
// Keeps that split on output, so the text fields come back as strings and the booleans as
// booleans.
Json write_value(const VcsConfirmationSettings& value) {
    Json out = Json::object();
    out["onCreate"] = write_value(value.on_create);
    out["onDelete"] = write_value(value.on_delete);
    out["showUpdateOptions"] = write_value(value.show_update_options);
    out["confirmDropCommits"] = write_value(value.confirm_drop_commits);
    out["onPatchCreated"] = write_value(value.on_patch_created);
    return out;
}

// Supplies the starting record for a read of the shelf section.
ShelfSettings default_shelf_settings() { return {}; }
// With a single field, index 0 is "removeApplied" and 1 stands for everything else, including
// another key of 13 characters.
std::size_t shelf_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 13:
            if (key == "removeApplied") return 0;
            break;
    }
    return 1;
}
// Follows the pattern of the larger records although one field is stored, so a second field needs
// no new structure.
Read<ShelfSettings> deserialize_shelf_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "ShelfSettings", .names = kShelfSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &shelf_settings_field_from_str};
    return read_record(value, shape, default_shelf_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.remove_applied, read_value<bool>(field));
        }
        return {};
    });
}
// Gives an object with one member, not a bare boolean, matching the key the lookup expects.
Json write_value(const ShelfSettings& value) {
    Json out = Json::object();
    out["removeApplied"] = write_value(value.remove_applied);
    return out;
}

// Starting record for one entry of the issue navigation list.
IssueLink default_issue_link() { return {}; }
// "link" is tested first because it is shorter, yet its index is 1; "pattern" is 0. The index, not
// the order of the cases, must agree with the reader.
std::size_t issue_link_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "link") return 1;
            break;
        case 7:
            if (key == "pattern") return 0;
            break;
    }
    return 2;
}
// Reads one pattern and link pair. Both are kept as text and neither is interpreted or checked
// against the other here.
Read<IssueLink> deserialize_issue_link(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "IssueLink", .names = kIssueLinkKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &issue_link_field_from_str};
    return read_record(value, shape, default_issue_link(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.pattern, read_value<std::string>(field));
            case 1: return take(out.link, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const IssueLink& value) {
    Json out = Json::object();
    out["pattern"] = write_value(value.pattern);
    out["link"] = write_value(value.link);
    return out;
}

// Starting record for the whole section; its nested records get their defaults through the type as
// well.
VcsSettings default_vcs_settings() { return {}; }
// Length 12 holds three names: "historyLimit" fails against "limitHistory" and returns 2, before
// "confirmation" is tried. Unknown keys give 8, one past issueNavigation at 7.
std::size_t vcs_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "git") return 3;
            break;
        case 5:
            if (key == "shelf") return 6;
            break;
        case 6:
            if (key == "commit") return 4;
            break;
        case 12:
            if (key == "limitHistory") return 1;
            if (key == "historyLimit") return 2;
            if (key == "confirmation") return 5;
            break;
        case 15:
            if (key == "issueNavigation") return 7;
            break;
        case 20:
            if (key == "showDirtyDirectories") return 0;
            break;
    }
    return 8;
}
// Reads the outer record, whose cases 3 to 6 each read a nested record and case 7 a list of
// IssueLink. A failure inside a nested value comes back through take like that of a simple field.
Read<VcsSettings> deserialize_vcs_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "VcsSettings", .names = kVcsSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &vcs_settings_field_from_str};
    return read_record(value, shape, default_vcs_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.show_dirty_directories, read_value<bool>(field));
            case 1: return take(out.limit_history, read_value<bool>(field));
            case 2: return take(out.history_limit, read_value<std::uint32_t>(field));
            case 3: return take(out.git, read_value<GitSettings>(field));
            case 4: return take(out.commit, read_value<CommitSettings>(field));
            case 5: return take(out.confirmation, read_value<VcsConfirmationSettings>(field));
            case 6: return take(out.shelf, read_value<ShelfSettings>(field));
            case 7: return take(out.issue_navigation, read_value<std::vector<IssueLink>>(field));
        }
        return {};
    });
}
// Builds the whole tree: the git, commit, confirmation and shelf members go through the overloads
// defined above, so a field added to one of those writers appears here without a change.
Json write_value(const VcsSettings& value) {
    Json out = Json::object();
    out["showDirtyDirectories"] = write_value(value.show_dirty_directories);
    out["limitHistory"] = write_value(value.limit_history);
    out["historyLimit"] = write_value(value.history_limit);
    out["git"] = write_value(value.git);
    out["commit"] = write_value(value.commit);
    out["confirmation"] = write_value(value.confirmation);
    out["shelf"] = write_value(value.shelf);
    out["issueNavigation"] = write_value(value.issue_navigation);
    return out;
}

}  // namespace tarnwick::editor::settings
