/*
 * Builds the host functions one plugin may call and carries out those calls. functions_for gathers
 * the bodies; each call takes the plugin's entry from a weak pointer, passes its gate and then
 * works on the entry, the plugin's store, the hub or the workbench callbacks. A CallScope around
 * the call supplies window and project, and afterwards the take_ methods hand over what the call
 * changed. Registered themes must be taken before the plugin's next scope, which clears them. A
 * body reports failure in two ways: a failed Answer ends the call with an error, while an err
 * value is an ordinary result for the plugin.
 */
#include "plugins/host_functions.h"

#include <algorithm>

#include "code_languages/definition.h"
#include "core/base64.h"
#include "core/error_log.h"
#include "core/utf8.h"
#include "plugins/fault.h"
#include "plugins/host_paths.h"
#include "plugins/question_checks.h"
#include "wasm/plugin_world.h"

namespace tarnwick::plugins {

namespace {

using wasm::Value;
using Answer = Result<Value>;

// Longer texts than a function keeps are taken whole and cut here.
constexpr std::uint32_t kLongTextBytes = 4u << 20;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "año" is 4 bytes, one of them
// a continuation, and counts 3.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The ordered JSON type keeps the keys in the order they are assigned here.
PluginUiEventJson text_event(const char* type, std::string_view plugin_id, std::string_view text) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = type;
    event["pluginId"] = plugin_id;
    event["text"] = text;
    return event;
}

// The reference points into `args`, so it is valid only as long as they are. An index past the end
// throws instead of reading outside the list.
const std::string& text_arg(const std::vector<Value>& args, std::size_t at) { return args.at(at).as_text(); }
std::optional<std::string> optional_text_arg(const std::vector<Value>& args, std::size_t at) {
    // An option without a value has no payload, which becomes nullopt; an empty text stays a
    // present, empty string.
    const Value* payload = args.at(at).payload();
    return payload ? std::optional<std::string>(payload->as_text()) : std::nullopt;
}

// This helper and the two below turn a failed operation into an err value carrying its message.
// The Answer itself still succeeds, so the plugin can read the error and go on.
Answer ok_or_err(const Result<void>& done) {
    return done ? Value::ok() : Value::err(Value::text(done.error().message()));
}
Answer text_or_err(const Result<std::string>& got) {
    return got ? Value::ok(Value::text(*got)) : Value::err(Value::text(got.error().message()));
}
Answer names_or_err(const Result<std::vector<std::string>>& got) {
    if (!got) return Value::err(Value::text(got.error().message()));
    Value::List names;
    for (const auto& name : *got) names.push_back(Value::text(name));
    return Value::ok(Value::list(std::move(names)));
}

// True when the manifest declares the API and its world is not the viewer one. The world is worked
// out only after the API check, which is why `true` can be passed as its first argument.
bool has_observe_context(const PluginEntry& entry) {
    std::optional<std::string_view> world;
    if (entry.manifest.tarnwick_world) world = *entry.manifest.tarnwick_world;
    return entry.manifest.tarnwick_api &&
           wasm::plugin_world_of(true, world) != wasm::PluginWorld::drovik_viewer;
}

// A gated body: the permission first, then the observe context when the function needs it.
struct Gate {
    std::optional<Permission> permission;
    bool observe = false;
};
// Returns the refusal text, or none when the call may go on. A plugin that lacks both the
// permission and the API declaration hears about the permission.
std::optional<std::string> refused(const PluginEntry& entry, const Gate& gate) {
    if (gate.permission && !entry.holds(*gate.permission)) return permission_refusal(*gate.permission);
    if (gate.observe && !has_observe_context(entry))
        return std::string("this plugin does not declare `tarnwick-api`");
    return std::nullopt;
}

}  // namespace

PluginUiEventJson status_line_event(std::string_view plugin_id, std::string_view text) {
    return text_event("pluginStatusLine", plugin_id, text);
}

std::string permission_refusal(Permission permission) {
    return "permission denied: add \"" + std::string(permission_name(permission)) +
           "\" to `permissions` in plugin.toml";
}

// The result is a view into `text` and must not outlive it.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Reading text[cut] is in range because the text is longer than the limit. "aé" is 61 C3 A9;
    // with a limit of 2, byte 2 is a continuation, so the cut moves back to 1 and leaves "a".
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

namespace {

// Shared by the waiting thread and the reply, so a reply that comes after the wait has ended still
// writes to live memory.
struct CaptureWait {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<std::string>> answer;
    bool dropped = false;
};

// Held by every copy of the reply; the last copy to go unanswered tells the waiter.
struct CaptureSender {
    std::shared_ptr<CaptureWait> wait;
    // Also runs after a normal answer; `dropped` is then true beside `answer`, and the waiter
    // therefore looks at the answer first.
    ~CaptureSender() {
        std::lock_guard lock(wait->mutex);
        wait->dropped = true;
        wait->changed.notify_all();
    }
    void send(Result<std::string> answer) {
        std::lock_guard lock(wait->mutex);
        // Only the first answer is kept, so calling the reply twice does no more than wake the
        // waiter again.
        if (!wait->answer) wait->answer = std::move(answer);
        wait->changed.notify_all();
    }
};

}  // namespace

// Turns an asynchronous capture into a blocking call. The calling thread sleeps until an answer,
// the loss of the last reply copy or the time limit, so `ask` must not depend on that same thread
// to deliver its reply later.
WindowCapture waiting_window_capture(std::function<void(const std::string& label, CaptureReply reply)> ask,
                                     std::chrono::milliseconds wait) {
    return [ask = std::move(ask), wait](const std::string& label) -> Result<std::string> {
        auto state = std::make_shared<CaptureWait>();
        {
            // This block drops the local reference to the sender when it ends. Without it the
            // sender would live through the wait, and a discarded reply would go unnoticed until
            // the time limit.
            auto sender = std::make_shared<CaptureSender>();
            sender->wait = state;
            ask(label, [sender](Result<std::string> answer) { sender->send(std::move(answer)); });
        }
        std::unique_lock lock(state->mutex);
        // The predicate is checked before sleeping, so a reply given inside `ask` itself returns
        // at once, and spurious wake-ups are ignored.
        state->changed.wait_for(lock, wait, [&] { return state->answer || state->dropped; });
        if (state->answer) return std::move(*state->answer);
        if (state->dropped) return std::unexpected(errors::shell_refused("window closed"));
        return std::unexpected(errors::shell_refused("the window did not answer the capture in time"));
    };
}

// Replaces the whole list, so a number handed out earlier may then name another window or none.
void ObserveHub::set_window_labels(std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
    window_labels_ = std::move(labels);
}

std::optional<std::string> ObserveHub::window_label_by_number(std::uint32_t number) const {
    std::lock_guard lock(mutex_);
    // Numbers start at 1: with two labels, 1 and 2 are valid, while 0 and 3 give none.
    if (number == 0 || number > window_labels_.size()) return std::nullopt;
    return window_labels_[number - 1];
}

// Registering a known label again returns its existing number; a new one goes to the end and so
// leaves the earlier numbers as they are.
std::uint32_t ObserveHub::register_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(window_labels_.begin(), window_labels_.end(), label);
    if (found != window_labels_.end()) return static_cast<std::uint32_t>(found - window_labels_.begin() + 1);
    window_labels_.push_back(label);
    return static_cast<std::uint32_t>(window_labels_.size());
}

void ObserveHub::set_capture_service(WindowCapture capture) {
    std::lock_guard lock(mutex_);
    capture_ = std::move(capture);
}

// Hands out a copy, so the capture itself runs without the hub's lock.
WindowCapture ObserveHub::capture_service() const {
    std::lock_guard lock(mutex_);
    return capture_;
}

void ObserveHub::set_current_window_source(std::function<std::optional<std::string>()> source) {
    std::lock_guard lock(mutex_);
    current_window_ = std::move(source);
}

std::optional<std::string> ObserveHub::current_window() const {
    // The source is copied under the lock and called after it is released, so it may call back
    // into the hub without waiting on a lock its own thread holds.
    std::function<std::optional<std::string>()> source;
    {
        std::lock_guard lock(mutex_);
        source = current_window_;
    }
    return source ? source() : std::nullopt;
}

void ObserveHub::set_status_line(const std::string& plugin_id, std::string text) {
    std::lock_guard lock(mutex_);
    status_lines_[plugin_id] = std::move(text);
}

void ObserveHub::forget_status_line(std::string_view plugin_id) {
    std::lock_guard lock(mutex_);
    if (auto it = status_lines_.find(plugin_id); it != status_lines_.end()) status_lines_.erase(it);
}

std::optional<std::string> ObserveHub::status_line(std::string_view plugin_id) const {
    std::lock_guard lock(mutex_);
    const auto it = status_lines_.find(plugin_id);
    return it == status_lines_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The provider holds the runtime weakly and so does not keep it alive; once the runtime is gone it
// yields an empty list.
editor::languages::LanguageProvider plugin_language_provider(std::weak_ptr<const PluginRuntime> weak) {
    return [weak] {
        std::vector<editor::languages::LanguageConfig> languages;
        const auto runtime = weak.lock();
        if (!runtime) return languages;
        for (const auto& entry : runtime->plugins()) {
            if (entry->current_status() != PluginStatus::active &&
                entry->current_status() != PluginStatus::static_)
                continue;
            // The entry's lock is held just while its languages are copied, because a running call
            // may be registering one at the same time.
            std::lock_guard lock(entry->registrations_mutex);
            languages.insert(languages.end(), entry->live.languages.begin(), entry->live.languages.end());
        }
        return languages;
    };
}

// Decides whether a line of `bytes` may be written and charges it if so. The window starts at the
// first line after the previous one ran out, not at fixed clock times. The count of dropped lines
// survives a new window until take_dropped reports it.
bool PluginLogBudget::take(std::size_t bytes, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!window_ || now - *window_ >= kPluginLogWindow) {
        window_ = now;
        bytes_ = lines_ = 0;
    }
    // `bytes_` never exceeds the limit, so the subtraction cannot wrap. A refused line is not
    // charged, so a shorter one may still fit: with 50 bytes left, a line of 80 is dropped and a
    // following one of 50 is written.
    if (lines_ >= kPluginLogLinesPerWindow || bytes > kPluginLogBytesPerWindow - bytes_) {
        ++dropped_;
        return false;
    }
    bytes_ += bytes;
    ++lines_;
    return true;
}

// Returns the count and resets it, at most once per kPluginLogCountEvery. When it is too early the
// count is kept and goes on growing for the next report.
std::optional<std::uint64_t> PluginLogBudget::take_dropped(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (dropped_ == 0 || (told_ && now - *told_ < kPluginLogCountEvery)) return std::nullopt;
    told_ = now;
    return std::exchange(dropped_, 0);
}

std::string dropped_log_lines_text(std::string_view plugin_id, std::uint64_t dropped) {
    return "plugin " + std::string(plugin_id) + ": " + std::to_string(dropped) + " log lines dropped (over " +
           std::to_string(kPluginLogBytesPerWindow) + " bytes or " +
           std::to_string(kPluginLogLinesPerWindow) + " lines an hour)";
}

PluginHost::PluginHost(PluginHostSources sources) {
    // The bodies use the hub without a null check, so there has to be one from here on.
    if (!sources.hub) sources.hub = std::make_shared<ObserveHub>();
    sources_ = std::make_shared<const PluginHostSources>(std::move(sources));
}

// Creates the state at the first request for an id and returns the same object afterwards. That is
// how a CallScope and the function bodies, which ask separately, come to share it.
std::shared_ptr<PluginHostState> PluginHost::state_of(std::string_view plugin_id) {
    std::lock_guard lock(mutex_);
    auto& state = states_[std::string(plugin_id)];
    if (!state) state = std::make_shared<PluginHostState>();
    return state;
}

// The context is stored per plugin id, not per call, so a second scope for the same plugin would
// replace the first one's context.
PluginHost::CallScope::CallScope(PluginHost& host, std::string_view plugin_id, PluginCallContext context)
    : state_(host.state_of(plugin_id)) {
    std::lock_guard lock(state_->mutex);
    state_->call = std::move(context);
    state_->registered_themes.clear();
}

PluginHost::CallScope::~CallScope() {
    std::lock_guard lock(state_->mutex);
    // Only the context is cleared. The registered themes and the changed flag stay, so they can be
    // taken after the scope has ended.
    state_->call = {};
}

// Reading the flag also resets it, so a change is reported once.
bool PluginHost::take_contributions_changed(std::string_view plugin_id) {
    const auto state = state_of(plugin_id);
    std::lock_guard lock(state->mutex);
    return std::exchange(state->contributions_changed, false);
}

std::vector<std::string> PluginHost::take_registered_themes(std::string_view plugin_id) {
    const auto state = state_of(plugin_id);
    std::lock_guard lock(state->mutex);
    return std::exchange(state->registered_themes, {});
}

namespace {

// What the bodies of one plugin's functions share while they are added, and how one is added: a
// body holds the entry weakly (the entry owns the instance that holds it) and runs only past its gate.
struct HostBodies {
    // Used only while functions are being added; the stored bodies do not capture it.
    wasm::HostFunctions& host;
    std::weak_ptr<PluginEntry> weak;
    std::shared_ptr<PluginHostState> state;
    // The bodies may outlive the host: they share its sources.
    std::shared_ptr<const PluginHostSources> sources;

    template <class Body>
    void add(const char* interface, const char* function, Gate gate, Body body,
             std::uint32_t max_bytes = wasm::HostFunctions::kDefaultValueBytes) const {
        // The lambda copies the members it needs instead of capturing `this`, because the
        // HostBodies object is gone by the time a plugin calls.
        host.add(
            interface, function,
            [weak = weak, gate, body](std::vector<Value>& args) -> Answer {
                // The strong reference lasts for the whole body, so the entry cannot be destroyed
                // halfway through a call.
                const auto entry = weak.lock();
                if (!entry) return fault(std::string("the plugin is gone"));
                if (auto refusal = refused(*entry, gate)) return fault(std::move(*refusal));
                return body(*entry, args);
            },
            max_bytes);
    }
    auto emit() const {
        return [sources = sources](const std::optional<std::string>& window, const PluginUiEventJson& event) {
            if (sources->events) sources->events(window, event);
        };
    }
    auto call_context() const {
        // Each use returns a copy of the context taken under the lock. Bodies that need several
        // fields fetch it once, so that all of them come from the same state.
        return [state = state] {
            std::lock_guard lock(state->mutex);
            return state->call;
        };
    }
    auto changed() const {
        return [state = state] {
            std::lock_guard lock(state->mutex);
            state->contributions_changed = true;
        };
    }
};

// The store functions' gate: the permission, the observe context, then the store itself.
template <class Body>
auto with_store(Body body) {
    return [body](PluginEntry& entry, std::vector<Value>& args) -> Answer {
        auto store = plugin_data_store(entry);
        if (!store) return fault(std::move(store).error());
        return body(**store, args);
    };
}

// Writes a plugin's log lines; what a call dropped is told once it is over, so a call that floods
// until its deadline is told too.
void add_log(const HostBodies& bodies, const std::string& id) {
    // Without a log callback the lines go to the application's error log.
    const auto write_log = [sources = bodies.sources](const std::string& line) {
        if (sources->log)
            sources->log(line);
        else
            app::log_error(line);
    };
    const auto tell_dropped = [state = bodies.state, write_log, id] {
        if (auto dropped = state->log.take_dropped(PluginLogBudget::Clock::now()))
            write_log(dropped_log_lines_text(id, *dropped));
    };
    // Needed besides the call inside the body: a plugin whose last lines were all dropped would
    // otherwise not be told until a later line got through.
    bodies.host.set_after_call(tell_dropped);

    bodies.add(
        wasm::kPluginHost, "log", {},
        [state = bodies.state, write_log, tell_dropped](PluginEntry& entry,
                                                        std::vector<Value>& args) -> Answer {
            // Levels: trace, debug, info, warn, error.
            if (args.at(0).as_case().index < 3) return Value{};
            const std::string_view message = cut_utf8(text_arg(args, 1), kPluginTextMaxBytes);
            const std::string prefix = "plugin " + entry.id + ": ";
            // The prefix is charged together with the message, so even an empty message uses some
            // of the byte budget. A refused line is no error for the plugin.
            if (!state->log.take(prefix.size() + message.size(), PluginLogBudget::Clock::now()))
                return Value{};
            // The first line of a new hour: what the last one dropped goes before it.
            tell_dropped();
            write_log(prefix + std::string(message));
            return Value{};
        },
        kLongTextBytes);
}

void add_register_command(const HostBodies& bodies) {
    bodies.add(
        wasm::kPluginHost, "register-command", {},
        [changed = bodies.changed()](PluginEntry& entry, std::vector<Value>& args) -> Answer {
            const std::string& id = text_arg(args, 0);
            if (auto bad = check_plugin_identifier(id, "command id", true)) return fault(std::move(*bad));
            // The title is cut before the check for emptiness, so one that is blank within its
            // first kCommandTitleMaxBytes bytes is refused. It is stored with any surrounding
            // spaces.
            const std::string title(cut_utf8(text_arg(args, 1), kCommandTitleMaxBytes));
            if (app::trim_unicode_space(title).empty()) return fault("command " + id + " has an empty title");
            std::optional<std::string> category = optional_text_arg(args, 2);
            if (category) category = std::string(cut_utf8(*category, kCommandTitleMaxBytes));
            // An empty category is stored as none, so the two do not count as different in the
            // comparison below.
            if (category && category->empty()) category.reset();
            CommandDecl command{id, title, category};
            bool did_change = false;
            {
                std::lock_guard lock(entry.registrations_mutex);
                auto& commands = entry.live.commands;
                const auto it =
                    std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.id == id; });
                if (it == commands.end()) {
                    // The limit applies to new ids alone; a plugin at the limit can still update a
                    // command it has registered.
                    if (commands.size() >= kPluginCommandsMax)
                        return fault("too many commands (max " + std::to_string(kPluginCommandsMax) + ")");
                    commands.push_back(std::move(command));
                    did_change = true;
                } else if (!(*it == command)) {
                    *it = std::move(command);
                    did_change = true;
                }
            }
            // Registering an identical command again leaves the flag alone. The flag has its own
            // mutex and is set after the registrations lock is released, so the two are not nested
            // here.
            if (did_change) changed();
            return Value{};
        });
}

// Notifications, the project's root and files, the active file and edits to it.
void add_window_functions(const HostBodies& bodies) {
    using wasm::kPluginHost;
    const auto emit = bodies.emit();
    const auto call_context = bodies.call_context();
    bodies.add(
        kPluginHost, "show-notification", {},
        [emit, call_context](PluginEntry& entry, std::vector<Value>& args) -> Answer {
            // The cast relies on the enumerators of NotificationLevel having the same order as the
            // cases of the interface; changing one without the other would mix up the levels.
            const auto level = static_cast<NotificationLevel>(args.at(0).as_case().index);
            emit(call_context().window,
                 notification_event(entry.id, level, cut_utf8(text_arg(args, 1), kCommandTitleMaxBytes),
                                    cut_utf8(text_arg(args, 2), kNotificationBodyMaxBytes)));
            return Value{};
        },
        kLongTextBytes);

    bodies.add(kPluginHost, "workspace-root", {Permission::project_read},
               [call_context](PluginEntry&, std::vector<Value>&) -> Answer {
                   const auto root = call_context().project_root;
                   if (!root) return Value::none();
                   // A path may hold bytes that are not UTF-8, so it is converted before it
                   // becomes a text value.
                   return Value::some(Value::text(app::to_valid_utf8(root->string())));
               });

    bodies.add(kPluginHost, "active-file", {Permission::editor_read},
               [sources = bodies.sources, call_context](PluginEntry&, std::vector<Value>&) -> Answer {
                   if (!sources->active_file) return Value::none();
                   const auto context = call_context();
                   auto file = sources->active_file(context.window);
                   // Relative to the project root, as `read-file` takes it; a file outside the
                   // project stays absolute.
                   if (file && context.project_root)
                       if (auto relative = relative_to_root(*context.project_root, fs::path(*file)))
                           file = std::move(*relative);
                   return Value::optional_text(std::move(file));
               });

    bodies.add(kPluginHost, "read-file", {Permission::project_read},
               [call_context](PluginEntry&, std::vector<Value>& args) -> Answer {
                   const auto context = call_context();
                   if (!context.project_root) return Value::err(Value::text("no project is open"));
                   // The path is resolved under the project root first, so an open document cannot
                   // be used to reach a file outside it.
                   auto file = open_under_root(*context.project_root, text_arg(args, 0));
                   if (!file) return Value::err(Value::text(file.error().message()));
                   // The text of an open document takes precedence over the file on disk, so the
                   // plugin reads what the editor holds.
                   if (context.open_document)
                       if (auto text = context.open_document(file->path))
                           return Value::ok(Value::text(std::move(*text)));
                   return text_or_err(read_small_text_file(*file));
               });

    // Both functions share one body and differ just in the event type. The captured `type` points
    // to a string literal and so stays valid for as long as the body does.
    for (const char* function : {"insert-text", "replace-selection"}) {
        const char* type = std::string_view(function) == "insert-text" ? "insertText" : "replaceSelection";
        bodies.add(
            kPluginHost, function, {Permission::editor_write},
            [emit, call_context, type](PluginEntry& entry, std::vector<Value>& args) -> Answer {
                emit(call_context().window,
                     text_event(type, entry.id, cut_utf8(text_arg(args, 0), kPluginTextMaxBytes)));
                return Value{};
            },
            kLongTextBytes);
    }
}

void add_register_language_and_theme(const HostBodies& bodies) {
    bodies.add(wasm::kPluginHost, "register-language", {},
               [changed = bodies.changed()](PluginEntry& entry, std::vector<Value>& args) -> Answer {
                   auto config = editor::languages::parse_plugin_language_config(text_arg(args, 0));
                   if (!config) return Value::err(Value::text(config.error().message()));
                   {
                       std::lock_guard lock(entry.registrations_mutex);
                       auto& languages = entry.live.languages;
                       // An earlier language with this id is removed first, so ids stay unique in
                       // the list and the new version moves to the end.
                       std::erase_if(languages, [&](const auto& held) { return held.id == config->id; });
                       languages.push_back(std::move(*config));
                   }
                   // Unlike a command, a language sets the flag each time, even when the
                   // configuration is the same as before.
                   changed();
                   return Value::ok();
               });

    bodies.add(wasm::kPluginHost, "register-theme", {},
               [state = bodies.state](PluginEntry& entry, std::vector<Value>& args) -> Answer {
                   auto theme = parse_theme_text(text_arg(args, 0));
                   if (!theme) return Value::err(Value::text(theme.error().message()));
                   {
                       std::lock_guard lock(state->mutex);
                       // The id has to be recorded before the theme is moved into the list below.
                       // The inner block releases the state's lock before the entry's lock is
                       // taken, so this body holds one at a time.
                       state->registered_themes.push_back(theme->id);
                   }
                   std::lock_guard lock(entry.registrations_mutex);
                   replace_theme_by_id(entry.live.themes, theme->id);
                   entry.live.themes.push_back(std::move(*theme));
                   return Value::ok();
               });
}

void add_store_functions(const HostBodies& bodies) {
    using wasm::kObserveStore;
    const Gate store_gate{};  // plugin_data_store checks in the order of the gate
    bodies.add(kObserveStore, "append", store_gate,
               with_store([](PluginDataStore& store, std::vector<Value>& args) -> Answer {
                   // The final `true` selects appending; the window capture below passes `false`
                   // for its image.
                   return ok_or_err(store_write(store, text_arg(args, 0), text_arg(args, 1), true));
               }),
               kLongTextBytes);
    bodies.add(kObserveStore, "read", store_gate,
               with_store([](PluginDataStore& store, std::vector<Value>& args) -> Answer {
                   // Opened relative to the store's canonical folder, by the same routine that
                   // resolves project and granted paths.
                   auto file = open_under_root(store.folder, text_arg(args, 0));
                   if (!file) return Value::err(Value::text(file.error().message()));
                   return text_or_err(read_small_text_file(*file));
               }));
    bodies.add(kObserveStore, "list", store_gate,
               with_store([](PluginDataStore& store, std::vector<Value>& args) -> Answer {
                   return names_or_err(store_list(store, text_arg(args, 0)));
               }));
    bodies.add(kObserveStore, "remove", store_gate,
               with_store([](PluginDataStore& store, std::vector<Value>& args) -> Answer {
                   return ok_or_err(store_remove(store, text_arg(args, 0)));
               }));
    bodies.add(kObserveStore, "size", store_gate,
               with_store([](PluginDataStore& store, std::vector<Value>&) -> Answer {
                   return Value::number(store_used_bytes(store));
               }));
}

void add_granted_functions(const HostBodies& bodies) {
    using wasm::kObserveGrant;
    // The folder is asked for at every call, so a grant that is given or withdrawn takes effect at
    // the next one. Without a callback no folder counts as granted.
    const auto granted = [sources = bodies.sources](const PluginEntry& entry) -> std::optional<fs::path> {
        return sources->granted_folder ? sources->granted_folder(entry) : std::nullopt;
    };
    // The second gate field asks for the observe context, so the permission alone is not enough.
    bodies.add(kObserveGrant, "read-granted", {Permission::folder_read, true},
               [granted](PluginEntry& entry, std::vector<Value>& args) -> Answer {
                   const auto folder = granted(entry);
                   if (!folder) return Value::err(Value::text("no folder granted"));
                   auto file = open_under_root(*folder, text_arg(args, 0));
                   if (!file) return Value::err(Value::text(file.error().message()));
                   return text_or_err(read_small_text_file(*file));
               });
    bodies.add(kObserveGrant, "list-granted", {Permission::folder_read, true},
               [granted](PluginEntry& entry, std::vector<Value>& args) -> Answer {
                   const auto folder = granted(entry);
                   if (!folder) return Value::err(Value::text("no folder granted"));
                   return names_or_err(
                       list_under_root(*folder, text_arg(args, 0), "the granted folder is unavailable: "));
               });
}

void add_capture_window(const HostBodies& bodies) {
    bodies.add(wasm::kObserveCapture, "capture-window", {Permission::window_capture},
               with_store([hub = bodies.sources->hub, state = bodies.state](
                              PluginDataStore& store, std::vector<Value>& args) -> Answer {
                   {
                       // This lock covers the time check and the update together, so two calls at
                       // once cannot both pass. It is released before the capture, which may take
                       // long.
                       std::lock_guard lock(state->capture_mutex);
                       const auto now = std::chrono::steady_clock::now();
                       // A throttled call returns before the time is updated, so repeated attempts
                       // do not lengthen the wait.
                       if (state->last_capture && now - *state->last_capture < hub->capture_interval())
                           return Value::err(Value::text("capture throttled"));
                       // A failed capture counts as well.
                       state->last_capture = now;
                   }
                   const auto label =
                       hub->window_label_by_number(static_cast<std::uint32_t>(args.at(0).as_number()));
                   if (!label) return Value::err(Value::text("window closed"));
                   const auto capture = hub->capture_service();
                   if (!capture) return Value::err(Value::text("window capture is not available here"));
                   auto image = capture(*label);
                   if (!image) return Value::err(Value::text(image.error().message()));
                   // The number comes from the hub that the plugins of this host share: capture 7
                   // is stored as "capturas/7.png", and the plugin gets that relative name back.
                   const std::string name = "capturas/" + std::to_string(hub->next_capture_number()) + ".png";
                   if (auto written = store_write(store, name, *image, false); !written)
                       return Value::err(Value::text(written.error().message()));
                   return Value::ok(Value::text(name));
               }));
}

void add_ask(const HostBodies& bodies) {
    bodies.add(
        wasm::kObserveAsk, "ask", {Permission::ask_user, true},
        [hub = bodies.sources->hub, emit = bodies.emit()](PluginEntry& entry,
                                                          std::vector<Value>& args) -> Answer {
            const std::string& id = text_arg(args, 0);
            const std::string& text = text_arg(args, 1);
            std::vector<std::string> options;
            for (const auto& option : args.at(2).as_list()) options.push_back(option.as_text());
            // The question is checked before the image is read or anything is registered, so a bad
            // one leaves no trace.
            if (auto bad = check_plugin_question(id, text, options)) return Value::err(Value::text(*bad));
            // Stays JSON null when the plugin gives no image, so the event has the same keys
            // either way.
            nlohmann::ordered_json image = nullptr;
            if (const auto path = optional_text_arg(args, 3)) {
                const auto store = plugin_data_store(entry);
                if (!store) return Value::err(Value::text("an image must be a file of the plugin's store"));
                auto bytes = store_read_bytes(**store, *path, kPluginImageMaxBytes);
                if (!bytes) return Value::err(Value::text(bytes.error().message()));
                image = app::base64_encode(*bytes);
            }
            // Comes after the image, so an unreadable image leaves no open question behind, and
            // before the event, so an answer finds the question already registered.
            if (auto registered = hub->questions().plugin_question_register(entry.id, id, options.size());
                !registered)
                return Value::err(Value::text(registered.error().message()));
            nlohmann::ordered_json question = nlohmann::ordered_json::object();
            question["pluginId"] = entry.id;
            question["question"] = id;
            question["text"] = text;
            question["options"] = options;
            question["image"] = std::move(image);
            emit(hub->current_window(),
                 nlohmann::ordered_json{{"type", "pluginQuestion"}, {"question", std::move(question)}});
            return Value::ok();
        });
}

void add_settings_functions(const HostBodies& bodies) {
    using wasm::kObserveSettings;
    bodies.add(kObserveSettings, "set-status", {std::nullopt, true},
               [hub = bodies.sources->hub, emit = bodies.emit()](PluginEntry& entry,
                                                                 std::vector<Value>& args) -> Answer {
                   const std::string& text = text_arg(args, 0);
                   // The limit counts characters, not bytes, so accented text gets the same length
                   // as plain ASCII.
                   if (scalar_count(text) > kStatusLineMaxChars)
                       return Value::err(Value::text("the status line is longer than " +
                                                     std::to_string(kStatusLineMaxChars) + " characters"));
                   // Stored before the event is sent, so a window that asks the hub on receiving
                   // it already finds the new text. An empty text is stored too and does not
                   // remove the entry.
                   hub->set_status_line(entry.id, text);
                   emit(std::nullopt, status_line_event(entry.id, text));
                   return Value::ok();
               });
    bodies.add(
        kObserveSettings, "get", {std::nullopt, true},
        [sources = bodies.sources](PluginEntry& entry, std::vector<Value>& args) -> Answer {
            if (!sources->setting_value) return Value::none();
            const auto value = sources->setting_value(entry, text_arg(args, 0));
            if (!value || value->is_null()) return Value::none();
            // A string is passed on without quotes, other values as JSON text: "dark" gives dark,
            // true gives true and [1,2] gives [1,2].
            return Value::some(Value::text(value->is_string() ? value->get<std::string>() : value->dump()));
        });
}

}  // namespace

// The entry is passed on weakly, because the instance it owns will hold these functions; a strong
// pointer would form a cycle and keep both alive.
wasm::HostFunctions PluginHost::functions_for(const std::shared_ptr<PluginEntry>& shared_entry) {
    wasm::HostFunctions host;
    const HostBodies bodies{
        .host = host, .weak = shared_entry, .state = state_of(shared_entry->id), .sources = sources_};
    add_log(bodies, shared_entry->id);
    add_register_command(bodies);
    add_window_functions(bodies);
    add_register_language_and_theme(bodies);
    add_store_functions(bodies);
    add_granted_functions(bodies);
    add_capture_window(bodies);
    add_ask(bodies);
    add_settings_functions(bodies);
    return host;
}

}  // namespace tarnwick::plugins
