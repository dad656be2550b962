// Code actions and server commands: the actions of every server of a document for a range, an
// action completed at the server that listed it, a server command run while the edits the server
// asks for are collected for the editor to preview, and the interactive forms some commands need.
// Applying edits to documents and files is the workspace edits' business (editor/edits).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/lsp/indentation.h"
#include "editor/lsp/requests/rename.h"
#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

// ---- records ----

struct Command {
    std::string title;
    std::string command;
    std::vector<nlohmann::json> arguments;
};
struct FormField {
    std::string id;
    std::string description;
    bool required = false;
    std::optional<std::string> default_value;
    std::optional<std::string> error;
};
struct FormAnswer {
    std::string id;
    std::string value;
};
struct CommandForm {
    Command command;
    std::vector<FormField> fields;
    std::vector<FormAnswer> answers;
};

Result<Command> read_command(const nlohmann::json& value);
Result<FormField> read_form_field(const nlohmann::json& value);
Result<FormAnswer> read_form_answer(const nlohmann::json& value);
// {tabSize, insertSpaces} or [tabSize, insertSpaces]; a tab size of at least 1.
Result<Indentation> read_indentation(const nlohmann::json& value);
nlohmann::ordered_json to_json(const Command& command);
nlohmann::ordered_json to_json(const FormField& field);
nlohmann::ordered_json to_json(const FormAnswer& answer);
nlohmann::ordered_json to_json(const CommandForm& form);

// ---- listing ----

struct CodeActionList {
    std::vector<nlohmann::json> actions;
    std::optional<std::vector<std::string>> advertised_kinds;  // none when a server does not say
};
nlohmann::ordered_json to_json(const CodeActionList& list);

// The member the listing stamps on every action: the document's version the action was computed
// for, so that applying it after more typing is refused rather than landing at old positions.
inline constexpr std::string_view kActionVersionMember = "docVersion";

// The action's `server` when it is a non-negative 32-bit integer.
std::optional<std::uint32_t> action_server(const nlohmann::json& action);
// "source" or "source.<…>".
bool is_source_kind(std::string_view kind);
// A bare Command becomes {title, command}; an object gets `server`; anything else stays as it is.
nlohmann::json normalize_code_action(nlohmann::json element, std::uint32_t server);
// The union of the servers' "/codeActionProvider/codeActionKinds", none when one lacks the list.
std::optional<std::vector<std::string>> advertised_code_action_kinds(
    const std::vector<ServerHandle>& handles);
// The stored diagnostic in the form a code-action request carries.
nlohmann::json diagnostic_to_lsp(const StoredDiagnostic& diagnostic);

// `indent`, the document's indentation: the edits of a server that takes it from its settings come
// out in it (`settle_indentation`).
Result<CodeActionList> query_code_actions(LspManager& manager, DocId doc, const Range& range,
                                          const std::vector<std::string>& only,
                                          const std::optional<Indentation>& indent = std::nullopt);
// The action completed by `codeAction/resolve` at its server, or unchanged when there is nothing to ask.
Result<nlohmann::json> resolve_code_action(LspManager& manager, DocId doc, nlohmann::json action,
                                           const std::optional<Indentation>& indent = std::nullopt);

// ---- commands ----

// The running servers of the document announcing the command (only `filter` when given), ascending.
Result<std::vector<ServerHandle>> servers_offering_command(LspManager& manager, DocId doc,
                                                           const std::string& identifier,
                                                           std::optional<std::uint32_t> filter);
// Runs the command on the first offering server and answers the edits it asked to apply meanwhile,
// as it sent them. Runs on one server take turns, so each gets only the edits asked for during it.
Result<std::vector<nlohmann::json>> execute_command(LspManager& manager, DocId doc, const Command& command,
                                                    std::optional<std::uint32_t> filter,
                                                    const std::vector<FormAnswer>& answers,
                                                    const std::optional<Indentation>& indent = std::nullopt);
// The edits read into file edits and joined in order; a fault is the protocol error (server 0).
Result<std::vector<FileEdits>> file_edits_of(const std::vector<nlohmann::json>& edits);

// The form a command needs filled in ("gopls"'s `command/resolve`), none for every other server.
Result<std::optional<CommandForm>> resolve_command_form(LspManager& manager, DocId doc, std::uint32_t server,
                                                        const Command& command,
                                                        const std::vector<FormAnswer>& answers);

}  // namespace tarnwick::editor::lsp

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::lsp::Command> {
    static Result<editor::lsp::Command> decode(const nlohmann::json& value, std::string_view) {
        return editor::lsp::read_command(value);
    }
};

template <>
struct ArgDecoder<editor::lsp::Indentation> {
    static Result<editor::lsp::Indentation> decode(const nlohmann::json& value, std::string_view) {
        return editor::lsp::read_indentation(value);
    }
};

template <>
struct ArgDecoder<editor::lsp::FormAnswer> {
    static Result<editor::lsp::FormAnswer> decode(const nlohmann::json& value, std::string_view) {
        return editor::lsp::read_form_answer(value);
    }
};

}  // namespace tarnwick::app
