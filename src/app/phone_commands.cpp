/*
 * Lets a phone request run a desktop command and wait for its answer. The invoker looks the name
 * up in a fixed table, checks the arguments with that row's reader, turns an array into an object
 * and dispatches the call with a reply sink. The request's thread then blocks on that sink, and
 * the text it receives is sorted into one of the invoker's outcome kinds.
 */
#include "app/phone_commands.h"

#include <algorithm>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <span>

#include "app/application.h"
#include "app/dispatch.h"
#include "mobile/server.h"
#include "questions/records.h"
#include "tasks/records.h"
#include "threads/developments/development_requests.h"

namespace tarnwick::app {

namespace {

using nlohmann::json;

// The phone's reading of a command's arguments: nothing when they fit, else the reader's message.
using RecordCheck = std::function<std::optional<std::string>(const json&)>;

template <class Reader>
RecordCheck check(Reader reader) {
    // Only the fault is kept; the value read is dropped, because the desktop entry reads the
    // arguments again by itself.
    return [reader](const json& value) -> std::optional<std::string> {
        auto read = reader(value);
        if (!read) return fault_text(read.error());
        return std::nullopt;
    };
}

struct PhoneCommand {
    std::string_view name;
    RecordCheck record;                  // empty: the command takes no arguments
    std::vector<std::string_view> keys;  // the record's members, in the order of its array form
};

// This table is the allow-list: a name without a row is refused before dispatch. The keys must
// stand in the order of the array form, since as_object pairs them by position.
const std::vector<PhoneCommand>& phone_commands() {
    static const std::vector<PhoneCommand> table = {
        {"projects_list", {}, {}},
        {"tasks_load", {}, {}},
        {"task_read", check(tasks::args::read_task_id), {"taskId"}},
        {"task_add", check(tasks::args::read_task_add), {"text", "description", "project", "priority"}},
        {"task_edit", check(tasks::args::read_task_edit), {"taskId", "text", "description"}},
        {"task_priority", check(tasks::args::read_task_priority), {"taskId", "priority"}},
        {"task_state", check(tasks::args::read_task_state_input), {"taskId", "state"}},
        {"governance_model", check(tasks::args::read_governance_model), {"root"}},
        {"profiles_list", {}, {}},
        {"launch_profile_choices", check(threads::read_launch_profile_choices), {"roles"}},
        {"launch_sets", check(threads::read_launch_sets), {"projectId"}},
        {"development_create",
         check(threads::read_development_create),
         {"projectId", "name", "description", "artifact", "task"}},
        {"development_launch",
         check(threads::read_development_launch),
         {"projectId", "developmentId", "governanceRoot", "roleSetId", "requirement", "roles", "repositories",
          "specLevel", "reviewRounds", "task", "branches"}},
        {"task_realized", check(tasks::args::read_task_realized), {"taskId", "developmentId"}},
        {"threads_list", {}, {}},
        {"questions_list", {}, {}},
        {"question_answer", check(questions::read_question_answer), {"id", "text", "choice"}},
        {"language_get", {}, {}},
        {"language_load", check(threads::read_language_load), {"id"}},
    };
    return table;
}

// The desktop entry reads members by name: an array form becomes the object it stands for.
json as_object(const json& value, std::span<const std::string_view> keys) {
    if (!value.is_array()) return value;
    json out = json::object();
    // Stops at the shorter of the two: ["t1","Buy"] with the keys taskId, text and description
    // gives {"taskId":"t1","text":"Buy"}, with description absent and not null.
    for (std::size_t i = 0; i < value.size() && i < keys.size(); ++i) out[std::string(keys[i])] = value[i];
    return out;
}

// Keeps the one answer of the desktop entry for the waiting phone request.
class HeldReply final : public ReplySink {
public:
    void resolve(std::string text) override { keep(true, std::move(text)); }
    void reject(std::string text) override { keep(false, std::move(text)); }

    std::pair<bool, std::string> wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers an answer that came before the wait began, as well as spurious
        // wake-ups.
        ready_.wait(lock, [this] { return answered_; });
        return {ok_, text_};
    }

private:
    void keep(bool ok, std::string text) {
        {
            std::lock_guard lock(mutex_);
            // The first answer wins; a later one is dropped, so the waiting thread never sees the
            // text change.
            if (answered_) return;
            answered_ = true;
            ok_ = ok;
            text_ = std::move(text);
        }
        ready_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    bool answered_ = false;
    bool ok_ = false;
    std::string text_;
};

mobile::InvokeOutcome from_reply(bool ok, const std::string& text, std::string_view command) {
    using Kind = mobile::InvokeOutcome::Kind;
    if (ok) return {Kind::ok, text, {}};
    // With exceptions turned off, text that is not JSON gives a discarded value, which is neither
    // object nor string, so the raw text is used below.
    auto value = json::parse(text, nullptr, false);
    // A JSON object is the command's own error and goes to the phone unchanged.
    if (value.is_object()) return {Kind::failed, text, {}};
    // The shell's plain-text refusal: an argument the entry could not take, or a call the entry
    // dropped without answering.
    const std::string said = value.is_string() ? value.get<std::string>() : text;
    // This compares the whole text, so it must stay the same, word for word, as what the shell
    // says for a dropped call. Otherwise such a call would be reported as bad arguments.
    if (said == "command " + std::string(command) + " ended without an answer")
        return {Kind::internal, {}, {}};
    return {Kind::bad_arguments, {}, said};
}

class AppInvoker final : public mobile::CommandInvoker {
public:
    explicit AppInvoker(App& app) : app_(app) {}

    mobile::InvokeOutcome invoke(std::string_view command, mobile::PhoneArguments args) override {
        using Kind = mobile::InvokeOutcome::Kind;
        const auto& table = phone_commands();
        auto row = std::ranges::find(table, command, &PhoneCommand::name);
        if (row == table.end()) return {Kind::not_allowed, {}, {}};
        json value = json::object();
        // A command without a record ignores whatever the phone sent and is called with an empty
        // object.
        if (row->record) {
            // Tested apart from the record because a parsed JSON object holds each key once and
            // can no longer show the repetition.
            if (args.repeated_key)
                return {Kind::bad_arguments, {}, "duplicate field `" + *args.repeated_key + "`"};
            if (auto fault = row->record(args.value)) return {Kind::bad_arguments, {}, *fault};
            value = as_object(args.value, row->keys);
        }
        // Shared between this thread and the call, so the sink lives on for whichever of them
        // needs it last.
        auto reply = std::make_shared<HeldReply>();
        // Not a window: the phone has no label.
        if (!dispatch_command(app_,
                              CommandCall(Invocation{std::string(command), "", std::move(value), reply})))
            return {Kind::not_allowed, {}, {}};
        auto [ok, text] = reply->wait();
        return from_reply(ok, text, command);
    }

    std::optional<mobile::PhoneAsset> asset(std::string_view path) override {
        return mobile::phone_asset(path, mobile::embedded_phone_file);
    }

private:
    // Held by reference, so the application must outlive every copy of the invoker's pointer.
    App& app_;
};

}  // namespace

std::shared_ptr<mobile::CommandInvoker> phone_command_invoker(App& app) {
    return std::make_shared<AppInvoker>(app);
}

void attach_app(mobile::MobileAccess& access, App& app) {
    access.events().forward_app_events();
    access.set_invoker(phone_command_invoker(app));
}

}  // namespace tarnwick::app
