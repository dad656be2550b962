#include "plugins/observe_hub.h"
#include "core/expected.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/digest.h"
#include "core/error_log.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "platform/random.h"
#include "plugins/fault.h"
#include "plugins/host_functions.h"

namespace tarnwick::plugins {

namespace {

using namespace std::chrono;
using UsageFields = std::vector<std::pair<std::string, std::string>>;

bool is_usage_id(std::string_view id) {
    if (id.empty() || id.size() > kUsageIdMaxBytes) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == ':' || c == '/' || c == '-';
    });
}

template <class... F>
struct UsageKinds : F... {
    using F::operator()...;
};

// The kind's fields and the id the pattern checks, if the kind carries one.
struct ShapedUsage {
    std::string_view kind;
    UsageFields fields;
    std::optional<std::string> id;
};

ShapedUsage shape_usage(const UsageEventSource& source) {
    return std::visit(
        UsageKinds{
            [](const ActionInvoked& e) {
                return ShapedUsage{
                    "action.invoked", {{"id", e.id}, {"via", std::string(to_text(e.via))}}, e.id};
            },
            [](const ToolwindowShown& e) {
                return ShapedUsage{"toolwindow.shown", {{"id", e.id}}, e.id};
            },
            [](const ToolwindowHidden& e) {
                return ShapedUsage{"toolwindow.hidden", {{"id", e.id}}, e.id};
            },
            [](const SettingsOpened& e) {
                return ShapedUsage{"settings.opened", {{"page", e.page}}, e.page};
            },
            [](const SessionState& e) {
                ShapedUsage out{"session.state", {{"state", std::string(to_text(e.state))}}, std::nullopt};
                if (e.state == SessionPhase::exited && e.exit)
                    out.fields.emplace_back("exit", std::to_string(*e.exit));
                return out;
            },
            [](const RunFinished& e) {
                ShapedUsage out{"run.finished", {}, std::nullopt};
                if (e.exit) out.fields.emplace_back("exit", std::to_string(*e.exit));
                return out;
            },
            [](const AppLifecycle& e) {
                ShapedUsage out{"app.lifecycle", {{"phase", std::string(to_text(e.phase))}}, std::nullopt};
                if (e.phase == LifecyclePhase::ready && e.ms)
                    out.fields.emplace_back("ms", std::to_string(*e.ms));
                return out;
            },
            [](const UsageDropped& e) {
                return ShapedUsage{"usage.dropped", {{"count", std::to_string(e.count)}}, std::nullopt};
            },
            [](const QuestionAnswered& e) {
                return ShapedUsage{"question.answered",
                                   {{"question", e.question}, {"option", std::to_string(e.option)}},
                                   e.question};
            },
            [](const QuestionDismissed& e) {
                return ShapedUsage{"question.dismissed", {{"question", e.question}}, e.question};
            },
        },
        source);
}

// A decimal integer of at most 64 bits, with an optional sign.
std::optional<nlohmann::json> usage_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    const char* end = text.data() + text.size();
    if (text.front() == '-') {
        std::int64_t value = 0;
        const auto [at, ec] = std::from_chars(text.data(), end, value);
        if (ec != std::errc() || at != end) return std::nullopt;
        return nlohmann::json(value);
    }
    std::uint64_t value = 0;
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end) return std::nullopt;
    return nlohmann::json(value);
}

// Never less than the size of the JSON form: a byte of a text takes at most six when escaped, a
// number at most 20 digits. Most events stay well below 512 this way and need no rendering.
std::size_t usage_json_bound(const wasm::UsageEvent& event) {
    const auto member = [](std::size_t key, std::size_t value) { return 6 * key + 4 + value; };
    const auto text = [](std::size_t bytes) { return 2 + 6 * bytes; };
    std::size_t bound = 2 + member(1, 20) + member(3, 20) + member(1, 20) + member(4, 20) + member(6, 20) +
                        member(4, text(event.kind.size()));
    if (event.project) bound += member(7, text(event.project->size()));
    for (const auto& [key, value] : event.fields) bound += member(key.size(), text(value.size()));
    return bound;
}

std::uint64_t usage_ms(auto duration) {
    const auto ms = duration_cast<milliseconds>(duration).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

ProjectSalt draw_project_salt(const ObserveClock& clock) {
    ProjectSalt salt{};
    auto drawn = platform::random_hex(salt.size());
    if (drawn && drawn->size() == salt.size() * 2) {
        for (std::size_t i = 0; i < salt.size(); ++i)
            std::from_chars(drawn->data() + 2 * i, drawn->data() + 2 * i + 2, salt[i], 16);
        return salt;
    }
    app::log_error("[observe] the system gave no randomness for the project salt: " +
                   std::error_code(drawn ? 0 : drawn.error(), std::generic_category()).message());
    // The wall clock in nanoseconds, little-endian: weak, but the hub still works.
    const auto ns = duration_cast<nanoseconds>(clock.wall().time_since_epoch()).count();
    auto value = static_cast<unsigned __int128>(ns < 0 ? 0 : ns);
    for (auto& byte : salt) {
        byte = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    return salt;
}

void enqueue_bounded(UsageSubscriber& s, std::size_t limit, std::shared_ptr<const wasm::UsageEvent> event,
                     steady_clock::time_point now) {
    if (s.queue.size() >= limit && !s.queue.empty()) {
        const auto& oldest = *s.queue.front().first;
        if (s.dropped)
            ++s.dropped->count;
        else
            s.dropped = DroppedNotice{{oldest.project, oldest.seq, oldest.t, oldest.mono, oldest.window}, 1};
        s.queue.pop_front();
    }
    s.queue.emplace_back(std::move(event), now);
}

}  // namespace

std::string_view usage_kind_name(const UsageEventSource& source) { return shape_usage(source).kind; }

std::string usage_event_json(const wasm::UsageEvent& event) {
    // nlohmann's object keeps its members in byte order of their keys.
    nlohmann::json out = {{"v", event.v},       {"seq", event.seq},       {"t", event.t},
                          {"mono", event.mono}, {"window", event.window}, {"kind", event.kind}};
    if (event.project) out["project"] = *event.project;
    for (const auto& [key, text] : event.fields) {
        const bool numeric = key == "ms" || key == "exit" || key == "count" || key == "option";
        auto number = numeric ? usage_number(text) : std::nullopt;
        out[key] = number ? std::move(*number) : nlohmann::json(text);
    }
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Expected<wasm::UsageEvent, UsageEventRejection> build_usage_event(const UsageEventSource& source,
                                                                  const UsageContext& context) {
    auto shaped = shape_usage(source);
    if (shaped.id && !is_usage_id(*shaped.id))
        return std::unexpected(UsageEventRejection{std::string(shaped.kind), std::string(kUsageBadId)});
    wasm::UsageEvent event{.v = 1,
                           .seq = context.seq,
                           .t = context.t,
                           .mono = context.mono,
                           .window = context.window,
                           .project = context.project,
                           .kind = std::string(shaped.kind),
                           .fields = std::move(shaped.fields)};
    if (usage_json_bound(event) > kUsageEventMaxBytes && usage_event_json(event).size() > kUsageEventMaxBytes)
        return std::unexpected(UsageEventRejection{std::string(shaped.kind), std::string(kUsageTooLarge)});
    return event;
}

void UsageProblems::keep(std::string text) {
    std::lock_guard lock(mutex_);
    if (texts_.size() < kUsageProblemsKept) texts_.push_back(std::move(text));
}

std::vector<std::string> UsageProblems::list() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

std::optional<wasm::UsageEvent> build_checked_usage_event(const UsageEventSource& source,
                                                          const UsageContext& context,
                                                          UsageProblems* problems) {
    auto built = build_usage_event(source, context);
    if (built) return std::move(*built);
    std::string text = "[observe] usage event " + built.error().kind + " discarded: " + built.error().reason;
    app::log_error(text);
    if (problems) problems->keep(std::move(text));
    return std::nullopt;
}

std::string project_key(const ProjectSalt& salt, const fs::path& root) {
    std::error_code ec;
    fs::path resolved = fs::canonical(root, ec);
    if (ec) {
        resolved = fs::absolute(root, ec).lexically_normal();
        if (ec) resolved = root;
        if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    }
    app::Sha256 digest;
    digest.update(app::to_valid_utf8(resolved.string()));
    digest.update(std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()));
    return digest.finish_hex().substr(0, 16);
}

Result<std::vector<std::string>> excluded_projects_from_value(const nlohmann::json& value) {
    const std::string refusal = "excluded-projects takes a list of project roots";
    if (!value.is_array()) return fault(refusal);
    std::vector<std::string> roots;
    for (const auto& root : value) {
        if (!root.is_string()) return fault(refusal);
        const auto& text = root.get_ref<const std::string&>();
        if (text.empty() || text.find('\0') != std::string::npos) return fault(refusal);
        roots.push_back(text);
    }
    return roots;
}

PluginUiEventJson usage_listening_event(bool listening) {
    return nlohmann::ordered_json{{"type", "usageListening"}, {"listening", listening}};
}

// ---- the hub ----

std::shared_ptr<UsageHub> UsageHub::create(ObserveClock clock, ObserveLimits limits) {
    return std::shared_ptr<UsageHub>(new UsageHub(std::move(clock), limits));
}

UsageHub::UsageHub(ObserveClock clock, ObserveLimits limits)
    : clock_(std::move(clock)),
      limits_(limits),
      started_(clock_.steady()),
      salt_(draw_project_salt(clock_)) {}

UsageHub::~UsageHub() {
    app::usage::unregister_process_hub(this);
    {
        std::lock_guard lock(sink_mutex_);
        ui_sink_ = nullptr;
    }
    close_all_subscribers();
}

void UsageHub::set_ui_sink(PluginUiSink sink) {
    std::lock_guard lock(sink_mutex_);
    ui_sink_ = std::move(sink);
}

std::uint64_t UsageHub::elapsed_ms() const { return usage_ms(clock_.steady() - started_); }

UsageContext UsageHub::stamp_usage_context(std::uint32_t window, const std::optional<fs::path>& project) {
    UsageContext context;
    context.seq = next_seq_.fetch_add(1, std::memory_order_relaxed) + 1;
    context.t = usage_ms(clock_.wall().time_since_epoch());
    context.mono = elapsed_ms();
    context.window = window;
    if (project) context.project = project_key(salt_, *project);
    return context;
}

void UsageHub::publish_usage_event(const UsageEventSource& source, std::uint32_t window,
                                   const std::optional<fs::path>& project) {
    if (!listening()) return;
    auto built = build_checked_usage_event(source, stamp_usage_context(window, project), &problems_);
    if (!built) return;
    const auto event = std::make_shared<const wasm::UsageEvent>(std::move(*built));
    const auto now = clock_.steady();
    for (const auto& s : snapshot()) {
        if (!s->active) continue;
        std::lock_guard lock(s->mutex);
        if (s->closed || (event->project && s->excluded.contains(*event->project))) continue;
        enqueue_bounded(*s, limits_.queue_limit, event, now);
        s->work.notify_all();
    }
}

void UsageHub::publish_workbench_usage(const app::usage::WorkbenchUsage& usage) {
    std::visit([&](const auto& event) { publish_usage_event(event, 0, std::nullopt); }, usage);
}

bool UsageHub::enqueue_for_plugin(std::string_view plugin_id, const UsageEventSource& source) {
    std::shared_ptr<UsageSubscriber> s;
    {
        std::lock_guard lock(map_mutex_);
        if (auto it = subscribers_.find(plugin_id); it != subscribers_.end()) s = it->second;
    }
    if (!s) return false;
    auto built = build_checked_usage_event(source, stamp_usage_context(0, std::nullopt), &problems_);
    if (!built) return false;
    std::lock_guard lock(s->mutex);
    if (s->closed) return false;
    enqueue_bounded(*s, limits_.queue_limit, std::make_shared<const wasm::UsageEvent>(std::move(*built)),
                    clock_.steady());
    s->work.notify_all();
    return true;
}

std::vector<std::shared_ptr<UsageSubscriber>> UsageHub::snapshot() const {
    std::lock_guard lock(map_mutex_);
    std::vector<std::shared_ptr<UsageSubscriber>> out;
    out.reserve(subscribers_.size());
    for (const auto& [id, s] : subscribers_) out.push_back(s);
    return out;
}

void UsageHub::subscribe_usage(const std::string& plugin_id, UsageDeliver deliver, bool active) {
    close_plugin(plugin_id);
    auto s = std::make_shared<UsageSubscriber>();
    s->plugin_id = plugin_id;
    s->active = active;
    try {
        std::lock_guard lock(s->thread_mutex);
        s->thread = std::thread(&UsageHub::run_usage_delivery, s, weak_from_this(), std::move(deliver));
    } catch (const std::system_error& e) {
        app::log_error("[observe] the delivery thread of " + plugin_id + " did not start: " + e.what());
        return;
    }
    {
        std::lock_guard lock(map_mutex_);
        subscribers_.insert_or_assign(plugin_id, s);
    }
    refresh_listening();
}

void UsageHub::run_usage_delivery(std::shared_ptr<UsageSubscriber> s, std::weak_ptr<UsageHub> weak,
                                  UsageDeliver deliver) {
    platform::set_thread_name("plugin-observe-" + s->plugin_id);
    // The limits and the clock never change; the hub is only held while it is needed.
    ObserveLimits limits;
    ObserveClock clock;
    if (auto hub = weak.lock()) {
        limits = hub->limits_;
        clock = hub->clock_;
    } else {
        return;
    }
    std::unique_lock lock(s->mutex);
    while (!s->closed && !weak.expired()) {
        const auto now = clock.steady();
        std::optional<steady_clock::time_point> deadline;
        if (!s->queue.empty())
            deadline = s->queue.front().second + limits.flush_after;
        else if (s->dropped)
            deadline = now + limits.flush_after;
        const bool waiting = !s->queue.empty() || s->dropped;
        const bool due = s->queue.size() >= limits.batch_max ||
                         (waiting && (s->flush_requested || (deadline && now >= *deadline)));
        const bool woken = s->wake_at && now >= *s->wake_at;
        if (!due && !woken) {
            std::optional<steady_clock::time_point> until = deadline;
            if (s->wake_at && (!until || *s->wake_at < *until)) until = s->wake_at;
            if (until)
                s->work.wait_for(lock, *until - now);
            else
                s->work.wait(lock);
            continue;
        }
        std::vector<wasm::UsageEvent> batch;
        batch.reserve(std::min(limits.batch_max, s->queue.size() + 1));
        if (auto notice = std::exchange(s->dropped, std::nullopt)) {
            const auto hub = weak.lock();
            if (auto dropped = build_checked_usage_event(UsageDropped{notice->count}, notice->first,
                                                         hub ? &hub->problems_ : nullptr))
                batch.push_back(std::move(*dropped));
        }
        while (batch.size() < limits.batch_max && !s->queue.empty()) {
            batch.push_back(*s->queue.front().first);
            s->queue.pop_front();
        }
        s->wake_at.reset();
        lock.unlock();
        const Delivery outcome = deliver(std::move(batch));
        if (outcome.kind == Delivery::Kind::stop) {
            if (auto hub = weak.lock()) hub->close_subscriber(s);
            return;
        }
        lock.lock();
        if (outcome.wake_after_ms)
            s->wake_at = clock.steady() +
                         std::clamp(milliseconds(*outcome.wake_after_ms), limits.wake_min, limits.wake_max);
        if (s->queue.empty() && !s->dropped) s->flush_requested = false;
        s->delivered.notify_all();
    }
}

void UsageHub::close_subscriber(const std::shared_ptr<UsageSubscriber>& s) {
    {
        std::lock_guard lock(map_mutex_);
        if (auto it = subscribers_.find(s->plugin_id); it != subscribers_.end() && it->second == s)
            subscribers_.erase(it);
    }
    {
        std::lock_guard lock(s->mutex);
        s->closed = true;
        s->queue.clear();
        s->dropped.reset();
        s->wake_at.reset();
        s->work.notify_all();
        s->delivered.notify_all();
    }
    std::thread thread;
    {
        std::lock_guard lock(s->thread_mutex);
        thread = std::move(s->thread);
    }
    if (thread.joinable()) {
        // The delivery thread closing its own subscription does not wait for itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    refresh_listening();
}

void UsageHub::close_plugin(std::string_view plugin_id) {
    std::shared_ptr<UsageSubscriber> s;
    {
        std::lock_guard lock(map_mutex_);
        if (auto it = subscribers_.find(plugin_id); it != subscribers_.end()) s = it->second;
    }
    if (s) close_subscriber(s);
}

void UsageHub::close_all_subscribers() {
    for (const auto& s : snapshot()) close_subscriber(s);
}

void UsageHub::flush_usage_queues(std::chrono::milliseconds budget) {
    const auto deadline = steady_clock::now() + budget;
    for (const auto& s : snapshot()) {
        std::unique_lock lock(s->mutex);
        if (s->queue.empty() && !s->dropped) continue;
        s->flush_requested = true;
        s->work.notify_all();
        while (s->flush_requested && !s->closed)
            if (s->delivered.wait_until(lock, deadline) == std::cv_status::timeout) break;
        s->flush_requested = false;
    }
}

void UsageHub::set_excluded_projects(std::string_view plugin_id, const std::vector<std::string>& roots) {
    std::set<std::string, std::less<>> keys;
    for (const auto& root : roots) keys.insert(project_key(salt_, root));
    std::lock_guard lock(map_mutex_);
    auto it = subscribers_.find(plugin_id);
    if (it == subscribers_.end()) return;
    std::lock_guard entry(it->second->mutex);
    it->second->excluded = std::move(keys);
}

void UsageHub::refresh_listening() {
    std::lock_guard announce(sink_mutex_);
    bool any = false;
    {
        std::lock_guard lock(map_mutex_);
        any = std::ranges::any_of(subscribers_, [](const auto& entry) { return entry.second->active; });
    }
    const bool was = listening_.exchange(any, std::memory_order_acq_rel);
    app::usage::process_hub_listening_changed(this, any);
    if (was != any && ui_sink_) ui_sink_(std::nullopt, usage_listening_event(any));
}

void UsageHub::tell_listening(const std::function<void(bool)>& tell) {
    std::lock_guard announce(sink_mutex_);
    tell(listening());
}

bool UsageHub::subscribed(std::string_view plugin_id) const {
    std::lock_guard lock(map_mutex_);
    return subscribers_.find(plugin_id) != subscribers_.end();
}

void UsageHub::clock_moved() {
    for (const auto& s : snapshot()) {
        std::lock_guard lock(s->mutex);
        s->work.notify_all();
    }
}

// ---- the hub as the workbench uses it ----

void observe_usage_events(ObserveHub& hub, const std::string& window, const std::optional<fs::path>& project,
                          const nlohmann::json& events) {
    auto& usage = hub.usage();
    if (!usage.listening()) return;
    const std::uint32_t number = window.empty() ? 0 : hub.register_window(window);
    for (const auto& input : read_usage_batch(events, usage.elapsed_ms()))
        usage.publish_usage_event(to_source(input), number, project);
}

void drop_plugin_observation(ObserveHub& hub, std::string_view plugin_id) {
    hub.usage().close_plugin(plugin_id);
    hub.questions().forget(plugin_id);
}

void forget_observe_plugin(ObserveHub& hub, std::string_view plugin_id) {
    drop_plugin_observation(hub, plugin_id);
    hub.forget_status_line(plugin_id);
}

QuestionDelivery deliver_question_event(ObserveHub& hub, std::string_view plugin_id,
                                        std::string_view question_id, std::optional<std::uint32_t> option) {
    auto& questions = hub.questions();
    const auto taken = questions.plugin_question_take(plugin_id, question_id);
    if (!taken.taken) return QuestionDelivery::unknown;
    if (option && *option >= taken.option_count) {
        // Out of range: the question stays open for another answer.
        ignore_failure(
            questions.plugin_question_register(plugin_id, question_id, taken.option_count),
            "the question was open a moment ago; if it cannot stay open the answer is refused all the same");
        return QuestionDelivery::invalid_option;
    }
    const std::string question(question_id);
    if (option)
        hub.usage().enqueue_for_plugin(plugin_id, QuestionAnswered{question, *option});
    else
        hub.usage().enqueue_for_plugin(plugin_id, QuestionDismissed{question});
    return QuestionDelivery::handled;
}

void shutdown_observation(ObserveHub& hub) {
    hub.usage().flush_usage_queues(seconds(2));
    hub.usage().close_all_subscribers();
}

void link_usage_observers(PluginRuntimeOptions& options, std::weak_ptr<PluginHost> host,
                          std::function<std::optional<nlohmann::json>(std::string_view)> stored_exclusions,
                          std::function<void(const std::string&)> after_call) {
    options.started = [before = std::move(options.started), host, stored_exclusions, after_call](
                          PluginRuntime& runtime, const std::shared_ptr<PluginEntry>& entry) {
        if (before) before(runtime, entry);
        const bool observes = entry->holds(Permission::observe_usage);
        if (!observes && !entry->holds(Permission::ask_user)) return;
        {
            std::lock_guard lock(entry->instance_mutex);
            if (!entry->instance || entry->instance->world != wasm::PluginWorld::observer) return;
        }
        const auto functions = host.lock();
        if (!functions) return;
        auto& usage = functions->hub()->usage();
        usage.subscribe_usage(
            entry->id,
            [&runtime, host, after_call, weak = std::weak_ptr(entry)](std::vector<wasm::UsageEvent> batch) {
                const auto plugin = weak.lock();
                const auto functions = host.lock();
                if (!plugin || !functions) return Delivery{Delivery::Kind::stop, std::nullopt};
                std::optional<PluginHost::CallScope> scope(std::in_place, *functions, plugin->id,
                                                           PluginCallContext{});
                const auto outcome = deliver_plugin_events(runtime, plugin, batch);
                scope.reset();
                if (after_call) after_call(plugin->id);
                return outcome;
            },
            observes);
        // A stored value that does not read as roots excludes nothing.
        std::vector<std::string> roots;
        if (const auto stored = stored_exclusions ? stored_exclusions(entry->id) : std::nullopt)
            if (auto read = excluded_projects_from_value(*stored)) roots = std::move(*read);
        usage.set_excluded_projects(entry->id, roots);
    };
    options.stopped = [before = std::move(options.stopped), host,
                       ui = options.ui](const std::string& plugin_id) {
        if (const auto functions = host.lock()) {
            drop_plugin_observation(*functions->hub(), plugin_id);
            // The line it wrote stays for its settings, not in the page's status bar.
            const auto line = functions->hub()->status_line(plugin_id);
            if (line && !line->empty() && ui) ui(std::nullopt, status_line_event(plugin_id, ""));
        }
        if (before) before(plugin_id);
    };
    options.forgotten = [before = std::move(options.forgotten), host](const std::string& plugin_id) {
        if (const auto functions = host.lock()) forget_observe_plugin(*functions->hub(), plugin_id);
        if (before) before(plugin_id);
    };
    options.exclusions_changed = [host](const std::string& plugin_id, const std::vector<std::string>& roots) {
        if (const auto functions = host.lock())
            functions->hub()->usage().set_excluded_projects(plugin_id, roots);
    };
}

}  // namespace tarnwick::plugins
