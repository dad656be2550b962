/*
 * Answers the editor's questions about a document by asking its language servers and bringing
 * their JSON into one shape. Most requests follow one path: look up the document's servers, keep
 * those that offer the feature, send the request, then take the first useful answer or join them
 * all. Items of completion and inline completion get a `server` mark, and resolving a completion
 * item later reads that mark to find the server that made it. Completion has two outputs built
 * from the same answers, a JSON tree and a directly written text, and their rules for defaults and
 * marks must stay in step.
 */
#include "editor/lsp/requests/assist.h"

#include "core/json_text.h"
#include "editor/lsp/requests/json_text.h"
#include "editor/lsp/runtimes/node_servers.h"
#include "editor/lsp/uri.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

namespace {

// The document's handles offering `key`, then the Angular rule when the feature keeps it.
Result<std::pair<DocumentServers, std::vector<ServerHandle>>> servers_for_feature(
    LspManager& manager, DocId doc, std::string_view key, std::string_view label,
    std::optional<Position> angular_at) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    auto chosen = choose_servers(*servers, key, label);
    if (!chosen) return std::unexpected(chosen.error());
    // Callers pass a position when Angular may answer only at certain places in the text: hover,
    // completion and signature help do so, the others pass none.
    if (angular_at) {
        chosen = narrow_for_angular(manager, doc, std::move(*chosen), *angular_at);
        if (!chosen) return std::unexpected(chosen.error());
    }
    // The servers travel with the chosen handles because the callers need the document's path for
    // their parameters.
    return std::pair{std::move(*servers), std::move(*chosen)};
}

// The elements of every array answer, in server order.
std::vector<json> joined_arrays(std::vector<ServerAnswer> answers) {
    // Answers that are not arrays, such as null from a server with nothing to say, add no
    // elements.
    std::vector<json> out;
    for (auto& answer : answers)
        if (answer.answer.is_array())
            for (auto& element : answer.answer) out.push_back(std::move(element));
    return out;
}

// Replaces a `server` member the item may already have, since the mark must name our own id for
// the server. Items that are not objects stay unmarked.
void set_server_mark(json& item, std::uint32_t server) {
    if (item.is_object()) item["server"] = server;
}

}  // namespace

// ---- hover and highlights ----

Result<json> hover(LspManager& manager, DocId doc, Position position) {
    auto chosen = servers_for_feature(manager, doc, "hoverProvider", "hover", position);
    if (!chosen) return std::unexpected(chosen.error());
    const json params = text_document_position(chosen->first.path, position);
    auto taken = first_answer<json>(manager, chosen->second, "textDocument/hover", params,
                                    [](const ServerHandle&, json answer) -> std::optional<json> {
                                        // An answer without usable `contents` is not taken, so an
                                        // empty hover does not stand in for one with text.
                                        if (!member_has_content(answer, "contents")) return std::nullopt;
                                        return answer;
                                    });
    if (!taken) return std::unexpected(taken.error());
    // No usable hover is a success with JSON null, unlike a failed request.
    return taken->value_or(json(nullptr));
}

Result<std::vector<json>> document_highlights(LspManager& manager, DocId doc, Position position) {
    auto chosen =
        servers_for_feature(manager, doc, "documentHighlightProvider", "document highlights", std::nullopt);
    if (!chosen) return std::unexpected(chosen.error());
    auto answers = ask_servers(manager, chosen->second, "textDocument/documentHighlight",
                               text_document_position(chosen->first.path, position), kInteractiveTimeOut);
    if (!answers) return std::unexpected(answers.error());
    return joined_arrays(std::move(*answers));
}

// ---- completion ----

std::vector<std::string> completion_trigger_characters(const json& capabilities) {
    std::vector<std::string> out;
    // Parsed once and shared by all calls. The `contains` test comes before `at`, which throws
    // when the path does not exist.
    static const json::json_pointer pointer("/completionProvider/triggerCharacters");
    if (!capabilities.is_object() || !capabilities.contains(pointer)) return out;
    const json& list = capabilities.at(pointer);
    if (!list.is_array()) return out;
    for (const auto& entry : list)
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    return out;
}

json completion_context(const std::optional<std::string>& trigger,
                        const std::vector<std::string>& trigger_characters) {
    // Kind 2 tells the server that a trigger character was typed, kind 1 that completion was
    // simply invoked. The same "." gives 2 for a server that lists it and 1 for a server that does
    // not.
    if (trigger && std::ranges::find(trigger_characters, *trigger) != trigger_characters.end())
        return json{{"triggerCharacter", *trigger}, {"triggerKind", 2}};
    return json{{"triggerKind", 1}};
}

// Brings both answer shapes, a bare array and a list object, to one list with the list's defaults
// written into the items. It takes the answer by value so that items can be moved out; null or any
// other shape gives an empty, complete list.
CompletionList read_completion_list(json answer) {
    CompletionList list;
    if (answer.is_array()) {
        list.items.reserve(answer.size());
        for (auto& item : answer) list.items.push_back(std::move(item));
        return list;
    }
    if (!answer.is_object()) return list;
    if (auto it = answer.find("isIncomplete"); it != answer.end() && it->is_boolean())
        list.incomplete = it->get<bool>();
    // Moved into a separate value; anything but a non-empty object is ignored further down.
    json defaults = answer.contains("itemDefaults") ? std::move(answer["itemDefaults"]) : json(nullptr);
    if (auto it = answer.find("items"); it != answer.end() && it->is_array()) {
        list.items.reserve(it->size());
        for (auto& item : *it) list.items.push_back(std::move(item));
    }
    if (!defaults.is_object() || defaults.empty()) return list;
    static constexpr std::array<std::string_view, 4> kDefaulted{"commitCharacters", "insertTextFormat",
                                                                "insertTextMode", "data"};
    const auto edit_range = defaults.find("editRange");
    for (auto& item : list.items) {
        if (!item.is_object()) continue;
        for (auto key : kDefaulted) {
            auto value = defaults.find(key);
            // The item's own member wins even when it is null, because presence is tested and not
            // content.
            if (value != defaults.end() && !item.contains(key)) item[std::string(key)] = *value;
        }
        // A default range is of use only to an item without an edit of its own, as that edit
        // already names its range.
        if (edit_range == defaults.end() || item.contains("textEdit")) continue;
        json new_text(nullptr);
        // The first member present supplies the text, and the label is the last resort. An item
        // with just the label "foo" and a default range R gets an edit that puts "foo" in R.
        for (auto key : {"textEditText", "insertText", "label"}) {
            if (auto it = item.find(key); it != item.end()) {
                new_text = *it;
                break;
            }
        }
        // A default with `insert` carries two ranges, one for inserting and one for replacing;
        // otherwise the whole value is a single range.
        if (edit_range->is_object() && edit_range->contains("insert")) {
            auto replace = edit_range->find("replace");
            item["textEdit"] = json{{"newText", std::move(new_text)},
                                    {"insert", (*edit_range)["insert"]},
                                    {"replace", replace == edit_range->end() ? json(nullptr) : *replace}};
        } else {
            item["textEdit"] = json{{"newText", std::move(new_text)}, {"range", *edit_range}};
        }
    }
    return list;
}

void mark_items_with_server(std::vector<json>& items, std::uint32_t server) {
    for (auto& item : items) set_server_mark(item, server);
}

// Asks the servers one after another, since the context depends on each server's own trigger
// characters. The answers stay raw, each beside its handle, so that both output forms can be built
// from them.
Result<std::vector<ServerAnswer>> completion_answers(LspManager& manager, DocId doc, Position position,
                                                     const std::optional<std::string>& trigger) {
    auto chosen = servers_for_feature(manager, doc, "completionProvider", "completion", position);
    if (!chosen) return std::unexpected(chosen.error());
    const json base = text_document_position(chosen->first.path, position);
    std::vector<ServerAnswer> answers;
    std::optional<AppError> first_failure;
    for (const auto& handle : chosen->second) {
        json params = base;
        params["context"] = completion_context(trigger, completion_trigger_characters(handle.capabilities));
        auto answer = run_request(manager, std::nullopt, handle.connection, "textDocument/completion",
                                  std::move(params), kInteractiveTimeOut);
        if (!answer) {
            // The first failure is kept and reported only when no server answered at all; one
            // working server is enough for a result.
            if (!first_failure) first_failure = server_answer_failure(answer.error(), handle.id);
            continue;
        }
        answers.push_back({handle, std::move(*answer)});
    }
    if (answers.empty() && first_failure) return std::unexpected(std::move(*first_failure));
    return answers;
}

// Joins the lists in server order into one list object. The result is incomplete as soon as one
// server's list is, so that the editor asks again.
json completion_json(std::vector<ServerAnswer> answers) {
    bool incomplete = false;
    json items = json::array();
    for (auto& answer : answers) {
        auto list = read_completion_list(std::move(answer.answer));
        incomplete = incomplete || list.incomplete;
        // Runs after the defaults are filled in. Only `answer.answer` was moved from above, so the
        // handle is still valid here.
        mark_items_with_server(list.items, answer.handle.id);
        for (auto& item : list.items) items.push_back(std::move(item));
    }
    // Members set one by one: an initializer list would copy every item.
    json out = json::object();
    out["isIncomplete"] = incomplete;
    out["items"] = std::move(items);
    return out;
}

namespace {

// The members an item of a list with defaults may gain, in name order as the item's own are.
constexpr std::array<std::string_view, 6> kGained{"commitCharacters", "data",   "insertTextFormat",
                                                  "insertTextMode",   "server", "textEdit"};
// Indexes into `kGained`, to be changed together with it. The entries before `kServerMember` are
// plain defaults copied as they are; the last two need their own treatment.
constexpr std::size_t kServerMember = 4, kTextEditMember = 5;

// The pointers lead into the answer they were read from, which must outlive this value and stay
// unchanged.
struct ListParts {
    bool incomplete = false;
    const json* items = nullptr;     // the array of items
    const json* defaults = nullptr;  // a non-empty `itemDefaults` object
};

// Reads the same shapes as `read_completion_list`, but points at the parts instead of moving them.
// A null `items` means that the answer has no array of items.
ListParts list_parts(const json& answer) {
    ListParts parts;
    if (answer.is_array()) {
        parts.items = &answer;
        return parts;
    }
    if (!answer.is_object()) return parts;
    if (auto it = answer.find("isIncomplete"); it != answer.end() && it->is_boolean())
        parts.incomplete = it->get<bool>();
    if (auto it = answer.find("items"); it != answer.end() && it->is_array()) parts.items = &*it;
    if (auto it = answer.find("itemDefaults"); it != answer.end() && it->is_object() && !it->empty())
        parts.defaults = &*it;
    return parts;
}

// The `textEdit` a default `editRange` gives an item that has none.
void append_default_text_edit(std::string& out, const json& item, const json& edit_range) {
    // The choice of text matches the one in `read_completion_list`; a change to one belongs in the
    // other too.
    const json* new_text = nullptr;
    for (auto key : {"textEditText", "insertText", "label"}) {
        if (auto it = item.find(key); it != item.end()) {
            new_text = &*it;
            break;
        }
    }
    // Shared because the place of `newText` differs: after `insert` in one form, first in the
    // other. The members are written in name order, as a JSON object of this library would print
    // them.
    auto append_new_text = [&] {
        out += "\"newText\":";
        if (new_text) {
            append_json_text(out, *new_text);
        } else {
            out += "null";
        }
    };
    out += '{';
    if (edit_range.is_object() && edit_range.contains("insert")) {
        out += "\"insert\":";
        append_json_text(out, edit_range.at("insert"));
        out += ',';
        append_new_text();
        out += ",\"replace\":";
        auto replace = edit_range.find("replace");
        if (replace == edit_range.end()) {
            out += "null";
        } else {
            append_json_text(out, *replace);
        }
    } else {
        append_new_text();
        out += ",\"range\":";
        append_json_text(out, edit_range);
    }
    out += '}';
}

// One item as `completion_json` would hold it, written from the server's own value: the defaults
// it lacks and its `server` go in among its members without changing the value.
void append_completion_item(std::string& out, const json& item, const json* defaults, std::uint32_t server) {
    // Items that are not objects are written unchanged, with neither defaults nor mark, as in the
    // tree form.
    if (!item.is_object()) return append_json_text(out, item);
    // One slot per name in `kGained`; a slot left null means that the item gains nothing there.
    // The slot of the server mark stays null because the mark comes from the `server` argument.
    std::array<const json*, kGained.size()> gained{};
    bool edit = false;
    if (defaults) {
        for (std::size_t i = 0; i < kServerMember; ++i) {
            auto value = defaults->find(kGained[i]);
            if (value != defaults->end() && !item.contains(kGained[i])) gained[i] = &*value;
        }
        auto range = defaults->find("editRange");
        if (range != defaults->end() && !item.contains("textEdit")) {
            // Holds the default range, not a finished edit; `edit` makes the writer below expand
            // it into a `textEdit` object.
            gained[kTextEditMember] = &*range;
            edit = true;
        }
    }
    bool first = true;
    auto member = [&](std::string_view key) {
        if (!first) out += ',';
        first = false;
        app::append_json_string(out, key);
        out += ':';
    };
    auto append_gained = [&](std::size_t i) {
        // The mark is written for every object item, so this test comes before the one for an
        // empty slot.
        if (i == kServerMember) {
            member(kGained[i]);
            out += std::to_string(server);
        } else if (gained[i]) {
            member(kGained[i]);
            if (i == kTextEditMember && edit) {
                append_default_text_edit(out, item, *gained[i]);
            } else {
                append_json_text(out, *gained[i]);
            }
        }
    };
    // Merges two sorted lists of names. For an item with `label` and `sortText`, a default `data`
    // and server 7, the order becomes `data`, `label`, `server`, `sortText`. Both lists must be
    // sorted by name, or a member could be written twice.
    std::size_t next = 0;  // the next gained member not yet written
    out += '{';
    for (auto it = item.begin(); it != item.end(); ++it) {
        const std::string& key = it.key();
        while (next < kGained.size() && kGained[next] < key) append_gained(next++);
        if (next < kGained.size() && kGained[next] == key) {
            // Only the mark replaces a member the item has; defaults fill only what is missing.
            if (next == kServerMember) {
                append_gained(next++);
                continue;
            }
            // The item already has this member, so its slot is empty; stepping past it lets the
            // item's own value be written below.
            ++next;
        }
        member(key);
        append_json_text(out, it.value());
    }
    while (next < kGained.size()) append_gained(next++);
    out += '}';
}

}  // namespace

// Appends to `out` and leaves the answers untouched. It goes over them twice because
// `isIncomplete` is written before the items and depends on every server.
void append_completion_json(std::string& out, const std::vector<ServerAnswer>& answers) {
    bool incomplete = false;
    for (const auto& answer : answers) incomplete = incomplete || list_parts(answer.answer).incomplete;
    out += incomplete ? R"({"isIncomplete":true,"items":[)" : R"({"isIncomplete":false,"items":[)";
    bool first = true;
    for (const auto& answer : answers) {
        const ListParts parts = list_parts(answer.answer);
        // An answer without an array of items adds nothing here, though its `isIncomplete` was
        // still counted above.
        if (!parts.items) continue;
        for (const auto& item : *parts.items) {
            if (!first) out += ',';
            first = false;
            append_completion_item(out, item, parts.defaults, answer.handle.id);
        }
    }
    out += "]}";
}

Result<json> completion(LspManager& manager, DocId doc, Position position,
                        const std::optional<std::string>& trigger) {
    auto answers = completion_answers(manager, doc, position, trigger);
    if (!answers) return std::unexpected(answers.error());
    return completion_json(std::move(*answers));
}

// Gives the content of `completion` as text, without building a merged JSON tree that would then
// have to be printed.
Result<std::string> completion_text(LspManager& manager, DocId doc, Position position,
                                    const std::optional<std::string>& trigger) {
    auto answers = completion_answers(manager, doc, position, trigger);
    if (!answers) return std::unexpected(answers.error());
    std::string out;
    append_completion_json(out, *answers);
    return out;
}

// Sends a marked item back to the server that made it and merges the fuller answer in. An item
// with no usable mark, one whose server is gone and one whose server does not resolve items come
// back unchanged as a success; an unavailable document or a failed request is an error.
Result<json> resolve_completion_item(LspManager& manager, DocId doc, json item) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    if (!item.is_object()) return item;
    auto mark = item.find("server");
    if (mark == item.end() || !mark->is_number_integer()) return item;
    // Tested before the conversion to unsigned, which would turn -1 into a huge id.
    if (!mark->is_number_unsigned() && mark->get<std::int64_t>() < 0) return item;
    const auto id = mark->get<std::uint64_t>();
    auto handle = std::ranges::find_if(servers->handles, [&](const ServerHandle& h) { return h.id == id; });
    if (handle == servers->handles.end()) return item;
    // The end iterator stands for both cases, capabilities that are no object and a missing
    // provider, so one test below covers them.
    const auto provider = handle->capabilities.is_object() ? handle->capabilities.find("completionProvider")
                                                           : handle->capabilities.end();
    if (provider == handle->capabilities.end() || !provider->is_object() ||
        !capability_offered(*provider, "resolveProvider"))
        return item;
    json params = item;
    // The mark is our own addition, so the server gets its item without it. The copy in `item`
    // keeps the mark for the merge.
    params.erase("server");
    auto answer = run_request(manager, servers->path, handle->connection, "completionItem/resolve",
                              std::move(params), kInteractiveTimeOut);
    if (!answer) return std::unexpected(server_answer_failure(answer.error(), handle->id));
    if (!answer->is_object()) return item;
    // Members of the answer replace those of the item, and members the answer leaves out stay, the
    // `server` mark among them unless the answer brings one.
    for (auto it = answer->begin(); it != answer->end(); ++it) item[it.key()] = std::move(it.value());
    return item;
}

// ---- inline completion and signature help ----

Result<std::vector<json>> inline_completion(LspManager& manager, DocId doc, Position position,
                                            bool automatic) {
    auto chosen =
        servers_for_feature(manager, doc, "inlineCompletionProvider", "inline completion", std::nullopt);
    if (!chosen) return std::unexpected(chosen.error());
    json params = text_document_position(chosen->first.path, position);
    // Kind 2 means the request came automatically while typing, kind 1 that the user asked for it.
    params["context"] = json{{"triggerKind", automatic ? 2 : 1}};
    auto answers =
        ask_servers(manager, chosen->second, "textDocument/inlineCompletion", params, kInteractiveTimeOut);
    if (!answers) return std::unexpected(answers.error());
    std::vector<json> out;
    for (auto& [handle, answer] : *answers) {
        // The items may be the answer itself or the `items` of a list object; any other shape,
        // null included, leaves the pointer empty and the server is skipped.
        json* items = nullptr;
        if (answer.is_array()) {
            items = &answer;
        } else if (answer.is_object()) {
            if (auto it = answer.find("items"); it != answer.end() && it->is_array()) items = &*it;
        }
        if (!items) continue;
        for (auto& item : *items) {
            set_server_mark(item, handle.id);
            out.push_back(std::move(item));
        }
    }
    return out;
}

Result<json> signature_help(LspManager& manager, DocId doc, Position position,
                            const std::optional<std::string>& trigger) {
    auto chosen = servers_for_feature(manager, doc, "signatureHelpProvider", "signature help", position);
    if (!chosen) return std::unexpected(chosen.error());
    json params = text_document_position(chosen->first.path, position);
    // All servers get the same parameters, so the trigger is passed on as given. Unlike
    // completion, it is not checked against each server's own trigger characters.
    params["context"] = trigger
                            ? json{{"isRetrigger", false}, {"triggerCharacter", *trigger}, {"triggerKind", 2}}
                            : json{{"isRetrigger", false}, {"triggerKind", 1}};
    auto taken = first_answer<json>(manager, chosen->second, "textDocument/signatureHelp", params,
                                    [](const ServerHandle&, json answer) -> std::optional<json> {
                                        // An answer without usable `signatures` is passed over;
                                        // when none is taken, the result is JSON null.
                                        if (!member_has_content(answer, "signatures")) return std::nullopt;
                                        return answer;
                                    });
    if (!taken) return std::unexpected(taken.error());
    return taken->value_or(json(nullptr));
}

// ---- semantic tokens ----

std::vector<std::uint32_t> decode_semantic_tokens(const json& data) {
    std::vector<std::uint32_t> out;
    if (!data.is_array()) return out;
    // Drops an incomplete group at the end: 12 numbers give two tokens. The reads up to `i + 4`
    // rely on this.
    const std::size_t whole = data.size() / 5 * 5;
    out.reserve(whole);
    // Anything that is not a non-negative integer counts as 0, so a malformed entry cannot make
    // the conversion throw.
    auto number = [](const json& value) -> std::uint32_t {
        if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
            return static_cast<std::uint32_t>(value.get<std::int64_t>());
        return 0;
    };
    std::uint32_t line = 0, start = 0;
    for (std::size_t i = 0; i < whole; i += 5) {
        const std::uint32_t delta_line = number(data[i]);
        const std::uint32_t delta_start = number(data[i + 1]);
        line += delta_line;
        // The start is relative to the previous token only on the same line; on a new line it
        // counts from the line's beginning.
        start = delta_line != 0 ? delta_start : start + delta_start;
        out.push_back(line);
        out.push_back(start);
        out.push_back(number(data[i + 2]));
        out.push_back(number(data[i + 3]));
        out.push_back(number(data[i + 4]));
    }
    return out;
}

// Uses the first server that offers both a legend and full tokens. Answers are not joined, because
// the type and modifier numbers have a meaning only with the legend of the server that sent them.
// An empty optional means no tokens are offered or the answer has no `data` array.
Result<std::optional<SemanticTokens>> semantic_tokens(LspManager& manager, DocId doc) {
    auto servers = document_servers(manager, doc);
    if (!servers) return std::unexpected(servers.error());
    // A missing offer is an empty answer, not a failure.
    if (auto running = check_running(*servers); !running) return std::unexpected(running.error());
    auto chosen = std::ranges::find_if(servers->handles, [](const ServerHandle& handle) {
        if (!handle.capabilities.is_object()) return false;
        auto provider = handle.capabilities.find("semanticTokensProvider");
        if (provider == handle.capabilities.end() || !provider->is_object() || !provider->contains("legend"))
            return false;
        return capability_offered(*provider, "full");
    });
    if (chosen == servers->handles.end()) return std::optional<SemanticTokens>{};
    auto answer =
        run_request(manager, std::nullopt, chosen->connection, "textDocument/semanticTokens/full",
                    json{{"textDocument", text_document_identifier(servers->path)}}, kInteractiveTimeOut);
    if (!answer) return std::unexpected(server_answer_failure(answer.error(), chosen->id));
    if (!answer->is_object()) return std::optional<SemanticTokens>{};
    auto data = answer->find("data");
    if (data == answer->end() || !data->is_array()) return std::optional<SemanticTokens>{};
    SemanticTokens tokens;
    tokens.data = decode_semantic_tokens(*data);
    // Reads a list of names from the legend in the chosen server's capabilities; a missing or
    // differently shaped member gives an empty list.
    auto names = [&](const char* pointer) {
        std::vector<std::string> out;
        const json::json_pointer at(pointer);
        if (!chosen->capabilities.contains(at) || !chosen->capabilities.at(at).is_array()) return out;
        for (const auto& name : chosen->capabilities.at(at))
            if (name.is_string()) out.push_back(name.get<std::string>());
        return out;
    };
    tokens.token_types = names("/semanticTokensProvider/legend/tokenTypes");
    tokens.token_modifiers = names("/semanticTokensProvider/legend/tokenModifiers");
    return std::optional(std::move(tokens));
}

std::string semantic_tokens_json(const SemanticTokens& tokens) {
    std::string out;
    // A rough guess at the length to save reallocations; the string still grows when the numbers
    // are longer.
    out.reserve(tokens.data.size() * 4 + 64);
    out += "{\"data\":[";
    for (std::size_t i = 0; i < tokens.data.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(tokens.data[i]);
    }
    auto names = [&](const std::vector<std::string>& list) {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            // Going through the library escapes quotes and control characters. The `replace`
            // handler puts a replacement character for invalid UTF-8, where the default would
            // throw.
            out += json(list[i]).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        out += ']';
    };
    out += "],\"tokenTypes\":";
    names(tokens.token_types);
    out += ",\"tokenModifiers\":";
    names(tokens.token_modifiers);
    out += '}';
    return out;
}

// ---- document links ----

nlohmann::ordered_json to_json(const DocumentLink& link) {
    // An unset value is written as null, so every link has the same five members, and the ordered
    // type keeps them in the sequence set here.
    auto text = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out;
    out["range"] = to_json(link.range);
    out["path"] = text(link.path);
    out["fragment"] = text(link.fragment);
    out["url"] = text(link.url);
    out["tooltip"] = text(link.tooltip);
    return out;
}

void split_link_target(const json& target, DocumentLink& link) {
    if (!target.is_string()) return;
    const auto& whole = target.get_ref<const std::string&>();
    const auto hash = whole.find('#');
    // Without a "#" the position is `npos`, and `substr` then returns the whole target.
    const std::string_view base = std::string_view(whole).substr(0, hash);
    if (auto path = file_uri_to_path(base)) {
        link.path = path->string();
        // A "#" at the very end leaves the fragment unset instead of empty.
        if (hash != std::string::npos && hash + 1 < whole.size()) link.fragment = whole.substr(hash + 1);
        return;
    }
    link.url = whole;
}

Result<std::vector<DocumentLink>> document_links(LspManager& manager, DocId doc) {
    auto chosen = servers_for_feature(manager, doc, "documentLinkProvider", "document links", std::nullopt);
    if (!chosen) return std::unexpected(chosen.error());
    auto answers = ask_servers(manager, chosen->second, "textDocument/documentLink",
                               json{{"textDocument", text_document_identifier(chosen->first.path)}},
                               kInteractiveTimeOut);
    if (!answers) return std::unexpected(answers.error());
    std::vector<DocumentLink> out;
    for (const auto& element : joined_arrays(std::move(*answers))) {
        DocumentLink link;
        const json missing(nullptr);
        auto range_member = element.is_object() ? element.find("range") : element.end();
        // An element that is no object, or has no range, is read as null and so ends in the same
        // failure as a malformed range.
        auto range =
            read_range(element.is_object() && range_member != element.end() ? *range_member : missing);
        // One link without a usable range fails the whole request, links of other servers
        // included. A tooltip or target of the wrong type is merely left out.
        if (!range)
            return std::unexpected(
                protocol_failure("a document link has no usable range: " + range.error().message(), 0));
        link.range = *range;
        if (element.is_object()) {
            if (auto tooltip = element.find("tooltip"); tooltip != element.end() && tooltip->is_string())
                link.tooltip = tooltip->get<std::string>();
            if (auto target = element.find("target"); target != element.end())
                split_link_target(*target, link);
        }
        out.push_back(std::move(link));
    }
    return out;
}

}  // namespace tarnwick::editor::lsp

namespace tarnwick::editor::lsp {

// ---- inlay hints ----

bool file_may_use_angular(std::string_view language_id, std::string_view text) {
    return runtimes::angular_server_applies(language_id, text);
}

// Sorts by line, then character. The keys are taken out once with their index, so the JSON is not
// searched again at each comparison and whole hints are moved just once, at the end.
void sort_inlay_hints(std::vector<json>& hints) {
    auto part = [](const json& hint, const char* name) -> std::optional<std::uint64_t> {
        if (!hint.is_object()) return std::nullopt;
        auto position = hint.find("position");
        if (position == hint.end() || !position->is_object()) return std::nullopt;
        auto value = position->find(name);
        if (value == position->end() || !value->is_number_integer()) return std::nullopt;
        if (value->is_number_unsigned()) return value->get<std::uint64_t>();
        const auto signed_value = value->get<std::int64_t>();
        // A negative number counts as missing. An empty optional compares less than any value, so
        // hints without a usable position come first.
        if (signed_value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(signed_value);
    };
    std::vector<std::pair<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>, std::size_t>>
        keys;
    keys.reserve(hints.size());
    for (std::size_t i = 0; i < hints.size(); ++i)
        keys.push_back({{part(hints[i], "line"), part(hints[i], "character")}, i});
    // Stable, so hints at the same position keep the order in which their servers answered.
    std::ranges::stable_sort(keys, {}, [](const auto& entry) { return entry.first; });
    std::vector<json> sorted;
    sorted.reserve(hints.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(hints[index]));
    hints = std::move(sorted);
}

Result<std::vector<json>> inlay_hints(LspManager& manager, DocId doc, const Range& range) {
    auto chosen = servers_for_feature(manager, doc, "inlayHintProvider", "inlay hints", std::nullopt);
    if (!chosen) return std::unexpected(chosen.error());
    auto& handles = chosen->second;
    // A range has no single cursor to test, so whether Angular may answer is decided from the
    // document's language and whole text. The document's state is fetched only when that server is
    // among the chosen ones.
    if (std::ranges::any_of(handles, [](const ServerHandle& h) { return h.name == kAngularServer; })) {
        auto document = manager.document_state(doc);
        // The document may have been closed since its servers were looked up.
        if (!document)
            return std::unexpected(document_failure(doc_not_open_text(doc), DocumentFailure::not_found));
        handles =
            drop_angular_unless(std::move(handles), file_may_use_angular(document->language, document->text));
    }
    const json params = {{"textDocument", text_document_identifier(chosen->first.path)},
                         {"range",
                          {{"start", {{"line", range.start.line}, {"character", range.start.character}}},
                           {"end", {{"line", range.end.line}, {"character", range.end.character}}}}}};
    auto answers = ask_servers(manager, handles, "textDocument/inlayHint", params, kInteractiveTimeOut);
    if (!answers) return std::unexpected(answers.error());
    auto hints = joined_arrays(std::move(*answers));
    sort_inlay_hints(hints);
    return hints;
}

// ---- code lens ----

Result<std::vector<json>> code_lens(LspManager& manager, DocId doc) {
    auto chosen = servers_for_feature(manager, doc, "codeLensProvider", "code lens", std::nullopt);
    if (!chosen) return std::unexpected(chosen.error());
    const auto& path = chosen->first.path;
    auto answers = ask_servers(manager, chosen->second, "textDocument/codeLens",
                               json{{"textDocument", text_document_identifier(path)}}, kInteractiveTimeOut);
    if (!answers) return std::unexpected(answers.error());
    std::vector<json> out;
    for (auto& [handle, answer] : *answers) {
        if (!answer.is_array()) continue;
        const auto provider = handle.capabilities.is_object() ? handle.capabilities.find("codeLensProvider")
                                                              : handle.capabilities.end();
        const bool resolves = provider != handle.capabilities.end() && provider->is_object() &&
                              capability_offered(*provider, "resolveProvider");
        for (auto& lens : answer) {
            // A null command counts as missing, so such a lens is still sent to be resolved.
            const bool has_command =
                lens.is_object() && lens.contains("command") && !lens["command"].is_null();
            if (!resolves || has_command) {
                out.push_back(std::move(lens));
                continue;
            }
            auto resolved =
                run_request(manager, path, handle.connection, "codeLens/resolve", lens, kInteractiveTimeOut);
            // When resolving fails, the lens is kept as the server first sent it, and the other
            // lenses are not affected.
            out.push_back(resolved ? std::move(*resolved) : std::move(lens));
        }
    }
    return out;
}

}  // namespace tarnwick::editor::lsp
