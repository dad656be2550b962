/*
 * Takes requests that agents leave in a store on disk, asks the user where an approval is needed,
 * carries them out and writes an outcome back. A folder watch calls signal(), which wakes the
 * attendant's thread to take new requests; process() either finishes one at once or opens a dialog
 * with a waiting thread of its own. answer() or close() releases that thread, which then serves
 * the requests queued for the same plugin. state_mutex_ guards the dialogs, the queues and the
 * closed flag; routing_mutex_ is taken before it and keeps the showing of dialogs in order.
 */
#include "plugins/agent_attendant.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/error.h"
#include "core/error_log.h"
#include "plugins/approvals.h"
#include "plugins/fault.h"
#include "plugins/plugin_commands.h"

namespace tarnwick::plugins {

namespace {

using OJson = nlohmann::ordered_json;

constexpr std::string_view kAppClosed = "the application closed before it finished this request";
// kClosed ends the wait without any further work, because close() has already written the outcome
// by then; the other two lead to finish_answered().
constexpr std::uint8_t kDeclined = 0, kAccepted = 1, kClosed = 2;

OutcomeFailed agent_failure(std::string_view kind, std::string message) {
    return OutcomeFailed{std::string(kind), std::move(message)};
}
OutcomeFailed app_closed_outcome() { return agent_failure("appClosed", std::string(kAppClosed)); }

PluginError request_not_waiting(std::string_view id) {
    return PluginError{.kind = PluginErrorKind::plugin_request_unknown,
                       .message = "request " + std::string(id) + " is not waiting for an answer",
                       .request_id = std::string(id)};
}

PluginError request_invalid(std::string message) {
    return PluginError{.kind = PluginErrorKind::plugin_invalid, .message = message, .reason = message};
}

// The manager's info keeps its key order while the outcome holds a plain json value, so it is
// converted through its text.
OutcomeDone done_outcome(OJson info) { return OutcomeDone{nlohmann::json::parse(info.dump()), std::nullopt}; }

// The package an agent names: an absolute path with no ".." and no link on the way, so the folder
// the user is shown is the folder that is read.
Expected<fs::path, PluginError> checked_package_path(const std::string& text) {
    const fs::path path(text);
    const auto refuse = [&] {
        return std::unexpected(
            request_invalid("the package path must be absolute, without `..` or links: " + text));
    };
    // A NUL is refused because lstat takes a C string and would look at a shorter path than the
    // one given.
    if (!path.is_absolute() || text.find('\0') != std::string::npos) return refuse();
    fs::path walked;
    for (const auto& part : path) {
        if (part == "..") return refuse();
        walked /= part;
        struct stat info {};
        // Each prefix is looked at in turn, since lstat on the full path would follow links in its
        // middle: for /srv/link/pkg the link is found at /srv/link. A part that does not exist
        // passes here and is left for the later steps to report.
        if (::lstat(walked.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return refuse();
    }
    return path;
}

// The unpacked copy of an archive goes when the last copy of its request does.
struct UnpackedFolder {
    fs::path folder;
    ~UnpackedFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

OJson plugin_description(const PluginManifest& manifest) {
    OJson permissions = OJson::array();
    for (const auto permission : manifest.permissions) permissions.push_back(permission_name(permission));
    return OJson{{"id", manifest.id},
                 {"name", manifest.name},
                 {"version", manifest.version},
                 {"hasCode", manifest.wasm.has_value()},
                 {"permissions", std::move(permissions)}};
}

PluginUiEventJson question_event(const AgentPluginRequest& request, std::string_view op,
                                 const std::string& path, const PluginManifest& manifest) {
    OJson event = OJson::object();
    event["type"] = "agentRequest";
    event["requestId"] = request.id;
    event["op"] = op;
    event["path"] = path;
    event["plugin"] = plugin_description(manifest);
    event["thread"] = request.thread ? OJson(*request.thread) : OJson();
    if (const auto* run = std::get_if<RunPluginCommand>(&request.op))
        event["command"] = OJson{{"id", run->command_id}, {"arg", run->arg ? OJson(*run->arg) : OJson()}};
    return event;
}

// A value of another type counts as missing: {"path": 5} is answered as having no `path`, and an
// `arg` that is not text leaves the command without one.
std::optional<std::string> request_text_arg(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// One question to the user, shared by pending_, the thread that waits for the answer and whoever
// routes it. Where it is shown and how it was answered have separate locks, so routing does not
// touch the wait. The request, the grant and the event are filled in before the dialog is shared
// and stay unchanged.
struct RequestAttendant::Dialog {
    AgentPluginRequest request;
    // What accepting grants (install and reload).
    std::optional<PluginApproval> grant;
    PluginUiEventJson event;

    std::mutex shown_mutex;
    std::optional<std::string> shown_in;

    std::mutex answer_mutex;
    std::condition_variable answered;
    std::optional<std::uint8_t> value;
    bool always = false;
    std::string window;

    std::optional<std::string> shown() {
        std::lock_guard lock(shown_mutex);
        return shown_in;
    }
    void set_answer(std::uint8_t answer, bool keep = false, std::string from = {}) {
        {
            std::lock_guard lock(answer_mutex);
            // The first answer stands. As the value, always and window are written together and
            // not again, the waiting thread may read the last two without the lock once wait() has
            // returned.
            if (value) return;
            value = answer;
            always = keep;
            window = std::move(from);
        }
        answered.notify_all();
    }
    std::uint8_t wait() {
        std::unique_lock lock(answer_mutex);
        answered.wait(lock, [&] { return value.has_value(); });
        return *value;
    }
};

// Both functions hold the subscribers by reference, which must therefore outlive the router. The
// lock is not kept between asking who listens and sending, so a window may go in between; emit
// then answers false and the dialog counts as not shown.
AgentDialogRouter subscribers_router(PluginUiSubscribers& subscribers) {
    return AgentDialogRouter{
        .listening =
            [&subscribers] {
                std::vector<std::string> labels;
                std::lock_guard lock(subscribers.mutex);
                for (const auto& [label, channel] : subscribers.channels) labels.push_back(label);
                return labels;
            },
        .emit =
            [&subscribers](const std::string& window, const PluginUiEventJson& event) {
                if (!event) return false;
                std::lock_guard lock(subscribers.mutex);
                const auto it = subscribers.channels.find(window);
                if (it == subscribers.channels.end()) return false;
                if (it->second.send(*event)) return true;
                // A channel that refuses a message is dropped, so the next choice of a window no
                // longer counts it as listening.
                subscribers.channels.erase(it);
                return false;
            },
    };
}

RequestAttendant::RequestAttendant(AttendantOptions options) : options_(std::move(options)) {
    // Calling an empty std::function throws, so both get a default here and the rest of the class
    // calls them without a check.
    if (!options_.log) options_.log = [](std::string_view) {};
    if (!options_.clock) options_.clock = &request_clock_now;
}

RequestAttendant::~RequestAttendant() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else if (thread_.joinable()) {
        // The thread sees the stop at its condition variable, or between two turns of waiting for
        // the plugins to load. A pass under way is finished first, and the join waits for it.
        thread_.request_stop();
        thread_.join();
    }
}

Result<std::shared_ptr<RequestAttendant>> RequestAttendant::start(AttendantOptions options) {
    std::shared_ptr<RequestAttendant> attendant(new RequestAttendant(std::move(options)));
    // The sweep comes before the thread starts, so no request taken by this attendant can be
    // mistaken for one left behind.
    attendant->sweep_at_start();
    try {
        attendant->thread_ =
            std::jthread([raw = attendant.get()](std::stop_token stop) { raw->run_thread(stop); });
    } catch (const std::system_error& error) {
        return fault(std::string(error.what()));
    }
    return attendant;
}

void RequestAttendant::log_store_error(const std::error_code& error) {
    options_.log("[plugins] the request store could not be written: " + error.message());
}

void RequestAttendant::write_result(const std::string& id, const RequestOutcome& outcome) {
    if (auto written = write_request_result(options_.store, id, outcome); !written)
        log_store_error(written.error());
}

// Settles what earlier runs left open: untaken requests go to expire_untaken_request, taken ones
// whose instance is gone get the appClosed outcome. A taken request without a recorded instance
// has nobody to wait for and is closed as well. Without an instance_gone function, every recorded
// instance counts as alive.
void RequestAttendant::sweep_at_start() {
    for (const auto& record : list_plugin_requests(options_.store)) {
        if (record.outcome) continue;
        if (!record.taken) {
            if (auto written = expire_untaken_request(options_.store, record.id); !written)
                log_store_error(written.error());
            continue;
        }
        // A taker still alive (or that cannot be told) keeps its request.
        if (record.instance && (*record.instance == options_.instance || !options_.instance_gone ||
                                !options_.instance_gone(*record.instance)))
            continue;
        write_result(record.id, app_closed_outcome());
    }
}

void RequestAttendant::run_thread(std::stop_token stop) {
    // Signals that arrive before the plugins are loaded are only counted; the first pass then
    // covers them together.
    while (!options_.manager->runtime().wait_loaded(std::chrono::milliseconds(500)))
        if (stop.stop_requested()) return;
    while (true) {
        {
            std::unique_lock lock(signal_mutex_);
            if (!signalled_.wait(lock, stop, [&] { return signals_ > 0; })) return;
            // Reset before the pass, not after it: a signal that comes while the store is being
            // listed leaves the count at 1 and causes another pass, so a request the listing
            // missed is still found. Five signals during one pass cost one more pass, not five.
            signals_ = 0;  // the burst so far makes one pass
        }
        attend_requests();
    }
}

void RequestAttendant::signal() {
    {
        // The count changes under the lock so that the thread cannot check it, find zero and go to
        // sleep just after the notification.
        std::lock_guard lock(signal_mutex_);
        ++signals_;
    }
    signalled_.notify_all();
}

// Turns a stored record into a request that can be carried out, with the plugin's id as the key it
// queues under. An empty return means that the request is over: for missing arguments or a package
// that fails its checks, the outcome has already been written, and the caller just goes on.
std::optional<AgentPluginRequest> RequestAttendant::read_request(const PluginRequestRecord& record) {
    AgentPluginRequest request{.id = record.id, .thread = record.thread};
    const auto need = [&](std::string_view key) -> std::optional<std::string> {
        auto value = request_text_arg(record.args, key);
        if (!value)
            write_result(record.id,
                         agent_failure("pluginInvalid", "the request has no `" + std::string(key) + "`"));
        return value;
    };
    switch (record.op) {
        case RequestOp::install: {
            const auto path = need("path");
            if (!path) return std::nullopt;
            auto prepared = [&]() -> PluginResult<InstallPackage> {
                const auto checked = checked_package_path(*path);
                if (!checked) return std::unexpected(checked.error());
                auto source = choose_plugin_source(*checked, options_.manager->install_limit());
                if (!source) return std::unexpected(std::move(source).error());
                InstallPackage package{.path = *path, .source = *source};
                // Takes charge of the unpacked copy before the manifest is checked, so a package
                // that fails the check still has its folder removed.
                if (source->unpacked) package.unpacked = std::make_shared<UnpackedFolder>(*source->unpacked);
                auto manifest = check_plugin_folder(source->folder);
                if (!manifest) return std::unexpected(std::move(manifest).error());
                package.manifest = std::move(*manifest);
                return package;
            }();
            if (!prepared) {
                write_result(record.id, failed_outcome_from_error(prepared.error()));
                return std::nullopt;
            }
            // The key comes from the manifest and not from the path, so an install queues behind a
            // reload or a run of the same plugin.
            request.key = prepared->manifest.id;
            request.op = std::move(*prepared);
            return request;
        }
        case RequestOp::reload: {
            const auto id = need("id");
            if (!id) return std::nullopt;
            request.key = *id;
            request.op = ReloadPlugin{*id};
            return request;
        }
        case RequestOp::run: {
            const auto plugin = need("plugin_id");
            if (!plugin) return std::nullopt;
            const auto command = need("command_id");
            if (!command) return std::nullopt;
            request.key = *plugin;
            request.op = RunPluginCommand{*plugin, *command, request_text_arg(record.args, "arg")};
            return request;
        }
    }
    return std::nullopt;
}

void RequestAttendant::attend_requests() {
    for (const auto& record : list_plugin_requests(options_.store)) {
        if (record.outcome || record.taken) continue;
        {
            std::lock_guard lock(state_mutex_);
            if (closed_) return;
        }
        // The listing may be out of date by now, so the take decides: when it reports that the
        // request was not taken, this attendant leaves it alone.
        auto taken = take_plugin_request(options_.store, record.id, options_.instance, options_.clock());
        if (!taken) {
            log_store_error(taken.error());
            continue;
        }
        if (!*taken) continue;
        auto request = read_request(record);
        if (!request) continue;
        {
            std::lock_guard lock(state_mutex_);
            // An entry in queues_ means the plugin is busy with a dialog or with the work after
            // one, even when the queue is empty. The new request waits there, and the thread that
            // finishes the dialog picks it up.
            if (auto queue = queues_.find(request->key); queue != queues_.end()) {
                queue->second.push_back(std::move(*request));
                continue;
            }
        }
        process(std::move(*request));
    }
}

// Called once without an answer and, after the user accepts, once more with it. The first call
// gives an outcome or a dialog to show; the second gives an outcome on every path, so one request
// asks the user at most once. Everything is checked again on the second call, because the folder
// or the plugin may have changed while the dialog was open.
std::variant<RequestOutcome, std::shared_ptr<RequestAttendant::Dialog>> RequestAttendant::carry_out(
    const AgentPluginRequest& request, const std::optional<AgentAnswer>& answer) {
    auto& manager = *options_.manager;
    const auto given = answer ? answer->approval : std::nullopt;
    const auto ask = [&](std::string_view op, const std::string& path, const PluginManifest& manifest,
                         std::optional<PluginApproval> grant) {
        auto dialog = std::make_shared<Dialog>();
        dialog->request = request;
        dialog->grant = std::move(grant);
        dialog->event = question_event(request, op, path, manifest);
        return dialog;
    };
    if (const auto* install = std::get_if<InstallPackage>(&request.op)) {
        // Read again: what is installed must be what the approval covers now.
        auto manifest = check_plugin_folder(install->source.folder);
        if (!manifest) return failed_outcome_from_error(manifest.error());
        auto current = approval_of_folder(install->source.folder, *manifest);
        if (!current)
            return failed_outcome_from_error(
                request_invalid("plugin " + manifest->id + ": " + current.error().message()));
        // Either the approval just given or one kept from before is enough, but it must cover the
        // folder as it is now. If the user accepted one set of files and the folder then changed,
        // neither may cover it, and the install is rejected instead of asked again.
        const bool covered = (given && approval_covers(given, *current)) ||
                             approval_covers(manager.approval_for(manifest->id), *current);
        if (!covered) {
            if (answer) return OutcomeRejected{};  // it changed while the user was reading
            return ask("install", install->path, *manifest, *current);
        }
        auto info = install_plugin_from_path(manager, install->source.folder);
        if (!info) return failed_outcome_from_error(info.error());
        return done_outcome(std::move(*info));
    }
    if (const auto* reload = std::get_if<ReloadPlugin>(&request.op)) {
        auto outcome = reload_plugin_on_request(manager, reload->plugin_id, given);
        if (!outcome) return failed_outcome_from_error(outcome.error());
        if (auto* info = std::get_if<OJson>(&*outcome)) return done_outcome(std::move(*info));
        auto& needs = std::get<ReloadNeedsApproval>(*outcome);
        if (answer)
            return agent_failure("pluginInvalid",
                                 "the plugin changed while the user was answering; ask for the reload again");
        const auto entry = manager.runtime().find(reload->plugin_id);
        return ask("reload", entry ? entry->folder.string() : std::string(), needs.manifest, needs.approval);
    }
    const auto& run = std::get<RunPluginCommand>(request.op);
    auto entry = get_plugin(manager, run.plugin_id);
    if (!entry) return failed_outcome_from_error(entry.error());
    const auto allowed = [&] {
        const auto state = manager.state();
        const auto it = state.always_run.find(run.plugin_id);
        return it != state.always_run.end() && it->second.contains(run.command_id);
    };
    std::optional<std::string> window;
    if (answer) {
        // Stored before the command runs, so the choice holds even when this run fails.
        if (answer->always)
            manager.change_state(
                [&](PersistedState& state) { state.always_run[run.plugin_id].insert(run.command_id); });
        window = answer->window;
    } else if (allowed()) {
        // Nobody was asked, so no answer names a window; one is chosen as for a dialog. With no
        // window listening the command runs without one and with a default context.
        window = route_target(request.thread);
    } else {
        return ask("run", (*entry)->folder.string(), (*entry)->manifest, std::nullopt);
    }
    PluginCallContext context{.window = window};
    if (window && options_.router.run_context) context = options_.router.run_context(*window);
    auto output = run_command_in_window(manager, options_.host.get(), run.plugin_id, run.command_id, run.arg,
                                        window, std::move(context));
    if (!output) return failed_outcome_from_error(output.error());
    return OutcomeDone{nullptr, *output};
}

// Answers true when a dialog was opened, whose waiting thread will then serve the plugin's queue.
// False means the request is finished and the caller has to go on with the queue itself.
bool RequestAttendant::process(AgentPluginRequest request) {
    auto carried = carry_out(request, std::nullopt);
    if (auto* outcome = std::get_if<RequestOutcome>(&carried)) {
        write_result(request.id, *outcome);
        return false;
    }
    auto dialog = std::get<std::shared_ptr<Dialog>>(std::move(carried));
    if (auto asked = mark_plugin_request_asked(options_.store, request.id); !asked)
        log_store_error(asked.error());
    {
        // Held from the registration until the dialog has been sent. Otherwise
        // show_dialogs_in_window() could find it in pending_ with no window yet and send it a
        // second time.
        std::lock_guard routing(routing_mutex_);
        {
            std::lock_guard lock(state_mutex_);
            if (closed_) {
                write_result(request.id, OutcomeRejected{});
                return false;
            }
            // Leaves an existing queue as it is: when a queued request needs a dialog of its own,
            // those behind it must stay in line.
            queues_.try_emplace(request.key);
            pending_.insert_or_assign(request.id, dialog);
        }
        route(dialog, true);
    }
    try {
        // The thread holds a share of the attendant, so an open dialog keeps the attendant alive
        // until answer() or close() releases the wait.
        std::thread([self = shared_from_this(), dialog] {
            const auto answer = dialog->wait();
            if (answer != kClosed) self->finish_answered(dialog, answer);
        }).detach();
    } catch (const std::system_error& error) {
        // Without a waiting thread nobody would serve this plugin's queue. It is taken out under
        // the lock, so the plugin is free for later requests, and those that were in it are
        // answered below.
        std::deque<AgentPluginRequest> queued;
        {
            std::lock_guard lock(state_mutex_);
            pending_.erase(request.id);
            if (auto it = queues_.find(request.key); it != queues_.end()) {
                queued = std::move(it->second);
                queues_.erase(it);
            }
        }
        write_result(request.id,
                     agent_failure("pluginFailed", "plugin " + request.key +
                                                       " could not wait for the user: " + error.what()));
        for (const auto& left : queued) write_result(left.id, app_closed_outcome());
        return false;
    }
    return true;
}

void RequestAttendant::finish_answered(const std::shared_ptr<Dialog>& dialog, std::uint8_t answer) {
    const auto& request = dialog->request;
    auto record = read_plugin_request(options_.store, request.id);
    // The store is read again because the request may have been removed or given an outcome while
    // the dialog was open. In that case nothing is carried out, but the queue is still served, or
    // the plugin would stay busy.
    if (record && *record && !(*record)->outcome) {
        RequestOutcome outcome = OutcomeRejected{};
        if (answer == kAccepted) {
            AgentAnswer accepted{
                .approval = dialog->grant, .always = dialog->always, .window = dialog->window};
            auto carried = carry_out(request, accepted);
            if (auto* done = std::get_if<RequestOutcome>(&carried)) outcome = std::move(*done);
        }
        write_result(request.id, outcome);
    } else if (!record) {
        log_store_error(record.error());
    }
    serve_queue(request.key);
}

// Runs the plugin's queued requests one after another until one opens a dialog. The emptiness
// check and the erase share one lock with the push in attend_requests(), so a new request either
// lands in the queue before it goes or finds the plugin free.
void RequestAttendant::serve_queue(const std::string& key) {
    while (true) {
        AgentPluginRequest next;
        {
            std::lock_guard lock(state_mutex_);
            if (closed_) return;
            const auto it = queues_.find(key);
            if (it == queues_.end()) return;
            if (it->second.empty()) {
                queues_.erase(it);  // the plugin is free again
                return;
            }
            next = std::move(it->second.front());
            it->second.pop_front();
        }
        if (process(std::move(next))) return;  // its own waiting thread goes on with the queue
    }
}

// Picks the window of the request's thread, then the focused one, then the smallest label, and
// takes none that is not listening. With "main" and "w2" listening, a thread shown in "w3" and the
// focus on "w2", the answer is "w2"; without a focus it is "main".
std::optional<std::string> RequestAttendant::route_target(const std::optional<std::string>& thread) {
    const auto& router = options_.router;
    if (!router.listening) return std::nullopt;
    const auto listening = router.listening();
    const auto listens = [&](const std::optional<std::string>& label) {
        return label && std::ranges::find(listening, *label) != listening.end();
    };
    if (thread && router.window_of_thread)
        if (auto shown = router.window_of_thread(*thread); listens(shown)) return shown;
    if (router.focused)
        if (auto focused = router.focused(); listens(focused)) return focused;
    if (listening.empty()) return std::nullopt;
    return *std::ranges::min_element(listening);
}

// Callers hold routing_mutex_, so two routes of one dialog cannot overlap and shown_in matches the
// last send. A failed send clears shown_in, which marks the dialog to be routed again when a
// window next asks for its dialogs.
void RequestAttendant::route(const std::shared_ptr<Dialog>& dialog, bool with_thread) {
    const auto target = route_target(with_thread ? dialog->request.thread : std::nullopt);
    const bool delivered = target && options_.router.emit && options_.router.emit(*target, dialog->event);
    std::lock_guard lock(dialog->shown_mutex);
    dialog->shown_in = delivered ? target : std::nullopt;
}

void RequestAttendant::reroute_dialogs_of_window(const std::string& window) {
    std::lock_guard routing(routing_mutex_);
    std::vector<std::shared_ptr<Dialog>> dialogs;
    {
        std::lock_guard lock(state_mutex_);
        // The dialogs are copied out so that state_mutex_ is free during the sends; answers and
        // new requests need not wait for a window.
        for (const auto& [id, dialog] : pending_) dialogs.push_back(dialog);
    }
    for (const auto& dialog : dialogs)
        if (dialog->shown() == window) route(dialog, false);
}

void RequestAttendant::show_dialogs_in_window(const std::string& window) {
    std::lock_guard routing(routing_mutex_);
    std::vector<std::shared_ptr<Dialog>> dialogs;
    {
        std::lock_guard lock(state_mutex_);
        for (const auto& [id, dialog] : pending_) dialogs.push_back(dialog);
    }
    for (const auto& dialog : dialogs) {
        const auto shown = dialog->shown();
        // A dialog shown nowhere is routed afresh and may land in another window than this one.
        // One already shown here is sent again, for a window that has lost its content, and one
        // shown elsewhere stays there.
        if (!shown)
            route(dialog, true);
        else if (*shown == window && options_.router.emit)
            (void)options_.router.emit(window, dialog->event);
    }
}

PluginResult<void> RequestAttendant::answer(std::string_view request_id, bool accept, bool always,
                                            const std::string& window) {
    std::shared_ptr<Dialog> dialog;
    {
        std::lock_guard lock(state_mutex_);
        const auto it = pending_.find(request_id);
        if (it == pending_.end()) return std::unexpected(request_not_waiting(request_id));
        dialog = it->second;
        // Removing the dialog under the lock decides who answers it: a second answer, or a
        // close(), no longer finds it.
        pending_.erase(it);
    }
    // Read before the waiting thread is released. Afterwards that thread may already have written
    // the outcome, and a good answer would be reported as one nobody waited for.
    const auto record = read_plugin_request(options_.store, request_id);
    dialog->set_answer(accept ? kAccepted : kDeclined, always, window);
    if (!record || !*record || (*record)->outcome) return std::unexpected(request_not_waiting(request_id));
    return {};
}

std::vector<std::string> RequestAttendant::pending_ids() const {
    std::lock_guard lock(state_mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, dialog] : pending_) ids.push_back(id);
    return ids;
}

// Setting closed_ and taking both maps in one step means that no dialog or queued request can be
// added behind its back; process() and serve_queue() check the flag under the same lock. A second
// call returns at once. Requests that were being asked about end as rejected, those still in a
// queue as appClosed.
void RequestAttendant::close() {
    std::map<std::string, std::shared_ptr<Dialog>, std::less<>> pending;
    std::map<std::string, std::deque<AgentPluginRequest>, std::less<>> queues;
    {
        std::lock_guard lock(state_mutex_);
        if (closed_) return;
        closed_ = true;
        pending.swap(pending_);
        queues.swap(queues_);
    }
    thread_.request_stop();
    for (const auto& [id, dialog] : pending) {
        // The outcome goes out before the wait is released, since a thread woken with kClosed
        // writes nothing.
        write_result(id, OutcomeRejected{});
        dialog->set_answer(kClosed);
    }
    for (const auto& [key, queue] : queues)
        for (const auto& request : queue) write_result(request.id, app_closed_outcome());
}

void watch_plugin_requests(WatchedPluginRequests& watched, Plugins& plugins, AttendantOptions options,
                           platform::WatchTiming timing) {
    if (!options.manager) return;
    std::error_code ec;
    fs::create_directories(options.store, ec);
    if (ec) return;
    // The path and the log are copied first because the options are moved into the attendant, and
    // both are needed after that.
    const fs::path store = options.store;
    auto log = options.log ? options.log : [](std::string_view) {};
    auto started = RequestAttendant::start(std::move(options));
    if (!started) {
        log("[plugins] the requests of agents are not attended: " + started.error().message());
        return;
    }
    if (!plugins.set_attendant(*started)) return;
    // The handler holds the attendant weakly, so the folder watch does not keep it alive; a batch
    // that comes after it has gone does nothing.
    std::weak_ptr<RequestAttendant> weak = *started;
    auto watcher = platform::FolderWatcher::start(
        store,
        [weak](const platform::WatchBatch& batch) {
            if (batch.paths.empty()) return;
            if (auto attendant = weak.lock()) attendant->signal();
        },
        timing);
    if (!watcher) {
        log("[plugins] could not watch the request store: " + watcher.error().message());
        return;
    }
    watched.store(std::move(*watcher));
}

void route_agent_dialogs(Plugins& plugins, const std::string& window, bool window_gone) {
    auto attendant = plugins.attendant();
    if (!attendant) return;
    try {
        // Routing may wait for routing_mutex_ and for a send, so it runs apart from the caller.
        // The thread holds its own share of the attendant and its own copy of the window's label.
        std::thread([attendant, window, window_gone] {
            if (window_gone)
                attendant->reroute_dialogs_of_window(window);
            else
                attendant->show_dialogs_in_window(window);
        }).detach();
    } catch (const std::system_error& error) {
        app::log_error(std::string("[plugins] a dialog of an agent was not routed: ") + error.what());
    }
}

void plugin_agent_answer(app::CommandCall call, Context& ctx) {
    auto request_id = TRY_ARG(call, required<std::string>("requestId"));
    auto accept = TRY_ARG(call, required<bool>("accept"));
    auto always = TRY_ARG(call, optional<bool>("always"));
    auto attendant = ctx.plugins.attendant();
    if (!attendant) return call.reject_error(errors::plugin_failure(request_not_waiting(request_id)));
    // "Always" counts only together with an acceptance: accept false with always true is passed on
    // as a plain refusal. The label of the calling window goes along, and an accepted command then
    // runs for that window.
    auto answered = attendant->answer(request_id, accept, accept && always.value_or(false), call.label());
    if (!answered) return call.reject_error(errors::plugin_failure(answered.error()));
    // The reply says that the answer was taken, not that the work is done; the waiting thread
    // carries it out and writes the outcome to the store.
    call.resolve_text("null");
}

}  // namespace tarnwick::plugins
