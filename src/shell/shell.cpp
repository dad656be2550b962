#include "shell/shell.h"

#include <cstdlib>
#include <mutex>

#include "core/panic.h"
#include "core/record_reader.h"
#include "shell/builtins.h"
#include "shell/context/config.h"

namespace tarnwick::shell {

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '/';
}

constexpr std::string_view kEmitCommand = "__emit";
constexpr std::string_view kAbilitiesCommand = "__shell_abilities";
constexpr std::string_view kCallsCommand = "__calls";
constexpr std::string_view kCancelCommand = "__cancel";
// A window's first loads are a handful; a page asking for more in one request is refused whole.
constexpr std::size_t kMostCallsTogether = 64;

void reject(Invocation& invocation, const std::string& text) {
    invocation.reply->reject(to_wire(nlohmann::json(text)));
}

void answer_emit(Shell& shell, Invocation& invocation) {
    const app::RecordReader in(invocation.args, app::RecordWords::arguments, std::string(kEmitCommand));
    auto event = in.required<nlohmann::json>("event");
    if (!event) return reject(invocation, event.error());
    if (!event->is_string() || !is_event_name(event->get_ref<const std::string&>()))
        return reject(invocation, in.fault("event", "expected an event name of A-Z a-z 0-9 _ : / . -"));
    const nlohmann::json* payload = in.find("payload");
    const std::string payload_json = payload == nullptr ? "null" : to_wire(*payload);

    const nlohmann::json* target = in.find("target");
    Status sent;
    if (target == nullptr || target->is_null()) {
        sent = shell.emit(event->get_ref<const std::string&>(), payload_json);
    } else if (!target->is_string() || !is_window_label(target->get_ref<const std::string&>())) {
        return reject(invocation, in.fault("target", "expected a window label"));
    } else {
        sent = shell.emit_to(target->get_ref<const std::string&>(), event->get_ref<const std::string&>(),
                             payload_json);
    }
    if (!sent) return reject(invocation, sent.error());
    invocation.reply->resolve("null");
}

// A window operation the page may offer: granted to its window, on a shell whose windows it carries.
bool window_operation(const Shell& shell, std::string_view key, std::string_view label) {
    auto context = shell.context();
    return !shell.pages_open_windows() && context &&
           context->capabilities.allows(key, label, app::context::PageOrigin::local);
}

void answer_abilities(const Shell& shell, Invocation& invocation) {
    nlohmann::json answer{
        {"pagesOpenWindows", shell.pages_open_windows()},
        {"minimize", window_operation(shell, "window:minimize", invocation.label)},
        {"maximize", window_operation(shell, "window:toggle_maximize", invocation.label)},
    };
    invocation.reply->resolve(to_wire(answer));
}

// The answers of one `__calls`, each kept in its place; the call is answered once the last is in. The
// commands answer on whatever thread they finish on.
class CallsAnswer {
public:
    CallsAnswer(std::size_t count, std::shared_ptr<app::ReplySink> reply)
        : answers_(count), left_(count), reply_(std::move(reply)) {}

    void answer(std::size_t index, bool ok, std::string json_text) {
        std::string whole;
        {
            std::lock_guard lock(mutex_);
            answers_[index] = std::string(ok ? "{\"ok\":" : "{\"error\":") + json_text + "}";
            if (--left_ != 0) return;
            whole = "[";
            for (std::size_t i = 0; i < answers_.size(); ++i) {
                if (i != 0) whole += ',';
                whole += answers_[i];
            }
            whole += ']';
        }
        reply_->resolve(std::move(whole));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> answers_;
    std::size_t left_;
    std::shared_ptr<app::ReplySink> reply_;
};

class CallReply final : public app::ReplySink {
public:
    CallReply(std::shared_ptr<CallsAnswer> calls, std::size_t index)
        : calls_(std::move(calls)), index_(index) {}
    void resolve(std::string json_text) override { calls_->answer(index_, true, std::move(json_text)); }
    void reject(std::string json_text) override { calls_->answer(index_, false, std::move(json_text)); }

private:
    std::shared_ptr<CallsAnswer> calls_;
    std::size_t index_;
};

// The application's commands and the built-in operations; not the shell's own commands, which each
// shell checks on its own path.
void answer_calls(Shell& shell, const std::function<bool(Invocation&&)>& handle, Invocation& invocation) {
    const app::RecordReader in(invocation.args, app::RecordWords::arguments, std::string(kCallsCommand));
    auto calls = in.required<nlohmann::json>("calls");
    if (!calls) return reject(invocation, calls.error());
    if (!calls->is_array()) return reject(invocation, in.fault("calls", "expected a list of calls"));
    if (calls->empty()) return invocation.reply->resolve("[]");
    if (calls->size() > kMostCallsTogether)
        return reject(invocation,
                      in.fault("calls", "at most " + std::to_string(kMostCallsTogether) + " calls"));
    auto answers = std::make_shared<CallsAnswer>(calls->size(), invocation.reply);
    for (std::size_t i = 0; i < calls->size(); ++i) {
        auto reply = std::make_shared<CallReply>(answers, i);
        nlohmann::json& call = (*calls)[i];
        const auto cmd = call.is_object() ? call.find("cmd") : call.end();
        if (!call.is_object() || cmd == call.end() || !cmd->is_string()) {
            reply->reject(to_wire(nlohmann::json("a call of `__calls` names no command")));
            continue;
        }
        std::string name = cmd->get<std::string>();
        auto args = call.find("args");
        Invocation one{
            .cmd = name,
            .label = invocation.label,
            .args = args != call.end() && !args->is_null() ? std::move(*args) : nlohmann::json::object(),
            .reply = reply,
            .cancellation = invocation.cancellation};
        if (name.starts_with("__")) {
            reply->reject(to_wire(nlohmann::json("`" + name + "` cannot be called inside `__calls`")));
            continue;
        }
        if (is_builtin(name)) {
            auto answer = shell.run_builtin_together(one.label, name, one.args);
            if (answer)
                reply->resolve(to_wire(*answer));
            else
                reply->reject(to_wire(nlohmann::json(answer.error().message())));
            continue;
        }
        if (!handle(std::move(one))) reply->reject(to_wire(nlohmann::json(unknown_command_text(name))));
    }
}

}  // namespace

void Shell::set_context(std::shared_ptr<const app::context::AppContext> context) {
    context_ = std::move(context);
}

std::shared_ptr<const app::context::AppContext> Shell::context() const { return context_; }

void Shell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

void Shell::set_window_event_listener(std::function<void(const WindowEvent&)> listener) {
    window_listener_ = std::move(listener);
}

void Shell::set_startup_hook(std::function<void()> hook) { startup_hook_ = std::move(hook); }

void Shell::set_run_event_handler(std::function<void(RunEvent)> handler) {
    run_event_handler_ = std::move(handler);
}

bool Shell::handle_command(Invocation&& invocation) const {
    return command_handler_ && command_handler_(std::move(invocation));
}

void Shell::notify_window_listener(const WindowEvent& event) const {
    if (window_listener_) window_listener_(event);
}

void Shell::run_startup_hook() const {
    if (startup_hook_) app::run_guarded(startup_hook_, kMainLoopTask);
}

void Shell::notify_run_event(RunEvent event) const {
    if (run_event_handler_) app::run_guarded([&] { run_event_handler_(event); }, kMainLoopTask);
}

namespace {

Status known_window(const Shell& shell, std::string_view label) {
    for (const std::string& open : shell.window_labels()) {
        if (open == label) return {};
    }
    return std::unexpected(no_window_text(label));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Status Shell::set_window_title(std::string_view label, std::string_view) {
    return known_window(*this, label);
}
Status Shell::maximize_window(std::string_view label) { return known_window(*this, label); }
void Shell::set_page_zoom(double) {}
Status Shell::focus_window_for(std::string_view label, std::string_view) { return focus_window(label); }
Status Shell::move_window(std::string_view label, std::int32_t, std::int32_t) {
    return known_window(*this, label);
}
std::optional<Monitor> Shell::window_monitor(std::string_view) const { return std::nullopt; }
std::optional<Monitor> Shell::primary_monitor() const { return std::nullopt; }
std::optional<Rect> Shell::window_frame(std::string_view) const { return std::nullopt; }
std::optional<std::string> Shell::focused_window_label() const { return std::nullopt; }

std::optional<Colour> parse_colour(std::string_view text) {
    if (!text.starts_with('#')) return std::nullopt;
    text.remove_prefix(1);
    std::vector<int> digits;
    for (char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        digits.push_back(d);
    }
    auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    switch (digits.size()) {
        case 3:
            return Colour{static_cast<std::uint8_t>(digits[0] * 17),
                          static_cast<std::uint8_t>(digits[1] * 17),
                          static_cast<std::uint8_t>(digits[2] * 17), 255};
        case 6:
            return Colour{pair(0), pair(2), pair(4), 255};
        case 8:
            return Colour{pair(0), pair(2), pair(4), pair(6)};
        default:
            return std::nullopt;
    }
}

Result<nlohmann::json> Shell::run_builtin_together(std::string_view, std::string_view key,
                                                   const nlohmann::json&) {
    return std::unexpected(
        errors::shell_refused("`" + std::string(key) + "` cannot be called inside `__calls`"));
}

Status Shell::post_dialog(DialogRequest, DialogAnswer) {
    return std::unexpected(std::string("this window shell shows no native dialogs"));
}

std::optional<std::filesystem::path> installed_resource_dir(const std::filesystem::path& program) {
    if (program.parent_path().filename() != "bin") return std::nullopt;
    std::filesystem::path shared = program.parent_path().parent_path() / "share" / "tarnwick";
    std::error_code ec;
    if (!std::filesystem::is_directory(shared, ec)) return std::nullopt;
    return shared;
}

// Both shells, the desktop window and the loopback server, find the same installed files.
std::optional<std::filesystem::path> Shell::resource_dir() const {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return installed_resource_dir(exe);
}

void Shell::read_clipboard_files(std::function<void(std::vector<std::string>)> done) { done({}); }
void Shell::write_clipboard_files(std::vector<std::string>, std::function<void(bool)> done) { done(false); }
void Shell::clipboard_has_files(std::function<void(bool)> done) { done(false); }
void Shell::capture_window(std::string_view, CaptureAnswer done) {
    done(std::unexpected(errors::shell_refused(std::string(kNoWindowCaptureText))));
}

std::string unknown_command_text(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

std::string no_window_text(std::string_view label) {
    return "there is no window '" + std::string(label) + "'";
}

bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool is_window_label(std::string_view label) {
    if (label.empty() || label.size() > 128) return false;
    for (char c : label)
        if (!is_name_char(c)) return false;
    return true;
}

bool is_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char c : name)
        if (!is_name_char(c) && c != '.') return false;
    return true;
}

namespace {

// Forgets the call's entry once it is answered, then answers.
class TrackedReply final : public ReplySink {
public:
    TrackedReply(std::shared_ptr<ReplySink> inner, std::function<void()> forget)
        : inner_(std::move(inner)), forget_(std::move(forget)) {}
    ~TrackedReply() override {
        if (forget_) forget_();
    }
    void resolve(std::string json_text) override {
        done();
        inner_->resolve(std::move(json_text));
    }
    void reject(std::string json_text) override {
        done();
        inner_->reject(std::move(json_text));
    }

private:
    void done() {
        if (auto forget = std::exchange(forget_, nullptr)) forget();
    }
    std::shared_ptr<ReplySink> inner_;
    std::function<void()> forget_;
};

}  // namespace

void CallCancels::track(Invocation& invocation, std::uint64_t id) {
    auto cancellation = std::make_shared<app::Cancellation>();
    invocation.cancellation = cancellation;
    auto key = std::make_pair(invocation.label, id);
    {
        std::lock_guard lock(mutex_);
        calls_[key] = cancellation;
    }
    invocation.reply = std::make_shared<TrackedReply>(
        std::move(invocation.reply), [this, key, weak = std::weak_ptr<app::Cancellation>(cancellation)] {
            std::lock_guard lock(mutex_);
            // A later call given the same id keeps its own entry.
            if (auto it = calls_.find(key);
                it != calls_.end() && !it->second.owner_before(weak) && !weak.owner_before(it->second))
                calls_.erase(it);
        });
}

void CallCancels::cancel(std::string_view label, std::uint64_t id) {
    std::shared_ptr<app::Cancellation> found;
    {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(std::make_pair(std::string(label), id));
        if (it == calls_.end()) return;
        found = it->second.lock();
        calls_.erase(it);
    }
    if (found) found->cancel();
}

std::size_t CallCancels::size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

bool answer_shell_command(Shell& shell, Invocation& invocation) {
    if (invocation.cmd == kCancelCommand) {
        const app::RecordReader in(invocation.args, app::RecordWords::arguments, std::string(kCancelCommand));
        auto id = in.required<std::uint64_t>("id");
        if (!id) {
            reject(invocation, id.error());
            return true;
        }
        shell.call_cancels().cancel(invocation.label, *id);
        invocation.reply->resolve("null");
        return true;
    }
    if (invocation.cmd == kAbilitiesCommand) {
        answer_abilities(shell, invocation);
        return true;
    }
    if (invocation.cmd == kCallsCommand) {
        answer_calls(
            shell, [&shell](Invocation&& one) { return shell.handle_command(std::move(one)); }, invocation);
        return true;
    }
    if (invocation.cmd != kEmitCommand) return false;
    answer_emit(shell, invocation);
    return true;
}

}  // namespace tarnwick::shell
