/*
 * Lists, installs and removes the tools of the catalogue. An install goes from a plan to commands
 * or a download and then probes the tool again, so that finding the program, and not just a clean
 * run, decides success. busy_ holds one entry for each tool at work: a job that later callers
 * join, or null for a removal. Where locks nest, busy_mutex_ is taken before a job's mutex_, and
 * that before a subscriber's mutex. The end of a job or removal raises generation_, which makes
 * the next list probe afresh.
 */
#include "installer/installer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/atomic_write.h"
#include "core/try.h"
#include "core/utf8.h"
#include "installer/staging.h"

namespace tarnwick::installer {

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives nullopt while an
// empty one gives an empty string, so callers can tell the two apart.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// Changes only A to Z, whatever the locale; the bytes of longer UTF-8 sequences pass through
// untouched.
std::string ascii_lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A missing or unreadable folder gives an empty list, and an error part way ends the walk with the
// entries found so far. The order is the file system's, not a sorted one.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Reads the version from the folder name pip leaves in site-packages, without starting the
// program. python-lsp-server becomes the prefix "python_lsp_server-" of 18 characters;
// "python_lsp_server-1.11.0.dist-info" has 34, and 34 - 18 - 10 leaves the six of "1.11.0".
std::optional<std::string> pip_version(const fs::path& folder, const std::string& package) {
    std::optional<fs::path> site;
    for (const char* lib : {"lib", "Lib"}) {
        // Unix layouts put site-packages one level down, as in lib/python3.12/site-packages. The
        // test after the loops covers Windows, where it lies directly in Lib.
        for (const auto& entry : entries_of(folder / lib))
            if (!site && is_dir(entry / "site-packages")) site = entry / "site-packages";
    }
    if (!site && is_dir(folder / "Lib" / "site-packages")) site = folder / "Lib" / "site-packages";
    if (!site) return std::nullopt;
    std::string normal = package;
    std::ranges::replace(normal, '-', '_');
    const std::string prefix = ascii_lower(normal) + "-";
    for (const auto& entry : entries_of(*site)) {
        const std::string name = ascii_lower(entry.filename().string());
        // 10 is the length of ".dist-info". The size test keeps the unsigned subtraction below
        // from wrapping should prefix and suffix overlap.
        if (name.starts_with(prefix) && name.ends_with(".dist-info") && name.size() >= prefix.size() + 10)
            return name.substr(prefix.size(), name.size() - prefix.size() - 10);
    }
    return std::nullopt;
}

std::optional<std::string> prefixed_entry(const fs::path& folder, const std::string& prefix) {
    for (const auto& entry : entries_of(folder)) {
        const std::string name = entry.filename().string();
        if (name.starts_with(prefix)) return name.substr(prefix.size());
    }
    return std::nullopt;
}

// What describe_tool learned about a found program. managed separates the installer's own copy
// from one that merely lies on the PATH; version_output is filled only for rustup tools, whose
// probe has already run the program.
struct Probe {
    fs::path path;
    std::optional<std::string> version_output;
    bool managed = false;
};

std::optional<std::string> ended_version_file(const fs::path& folder) {
    auto text = read_text(folder / ".version");
    if (!text) return std::nullopt;
    return std::string(app::trim_unicode_space(*text));
}

}  // namespace

// One tools list for one generation, shared by whoever asks meanwhile.
struct Installer::ListRun {
    explicit ListRun(std::uint64_t g) : generation(g) {}
    // The value of generation_ this list was asked under; list() shares the run only with callers
    // that read the same value.
    std::uint64_t generation;
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    // Still empty after done is set if the leader's probing threw; those who waited then compute a
    // list themselves.
    std::optional<std::vector<ToolInfo>> records;
};

// The event queue of one joiner: emit in lead fills it, store_outcome closes it, and join drains
// it. The job holds it weakly, so a joiner that has gone is dropped at the next event.
struct InstallJob::Subscriber {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<InstallEvent> events;
    bool closed = false;
};

nlohmann::ordered_json to_json(const ToolInfo& info) {
    nlohmann::ordered_json out;
    out["name"] = info.name;
    out["kind"] = tool_kind_name(info.kind);
    out["binary"] = info.binary;
    // The kind is passed as its number, so the order of the values in InstallSourceKind matters
    // here.
    out["origin"] = serialize_install_source_kind(static_cast<std::uint8_t>(info.origin));
    out["command"] = info.command;
    out["managerNetwork"] = info.manager_network;
    out["state"] = info.installed ? "installed" : "notInstalled";
    out["managed"] = info.managed;
    if (info.version) out["version"] = *info.version;
    if (info.path) out["path"] = *info.path;
    out["languages"] = info.languages;
    // canInstall and unavailableReason come from the same field and so cannot contradict each
    // other.
    out["canInstall"] = !info.unavailable_reason.has_value();
    if (info.unavailable_reason) out["unavailableReason"] = *info.unavailable_reason;
    return out;
}

// Returns the first word that has a dot and starts with a digit, after an optional v. "ruff 0.4.1"
// gives "0.4.1"; in "tool (v1.2.3), build 7" the brackets and comma are stripped and "v1.2.3"
// comes back with its v. Without such a word the result is nullopt.
std::optional<std::string> version_in_text(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Words at Unicode whitespace.
        std::size_t start = at;
        while (start < text.size()) {
            auto unit = app::decode_utf8(text.substr(start));
            if (!app::is_unicode_whitespace(unit.code_point)) break;
            // Moves on by at least one byte whatever length the decoder reports, so the loop must
            // end.
            start += std::max<std::size_t>(1, unit.length);
        }
        std::size_t end = start;
        while (end < text.size()) {
            auto unit = app::decode_utf8(text.substr(end));
            if (app::is_unicode_whitespace(unit.code_point)) break;
            end += std::max<std::size_t>(1, unit.length);
        }
        // Set before the tests below, so that their continue goes on with the next word.
        at = end;
        std::string_view word = text.substr(start, end - start);
        const auto alnum = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        };
        while (!word.empty() && !alnum(word.front())) word.remove_prefix(1);
        while (!word.empty() && !alnum(word.back())) word.remove_suffix(1);
        std::string_view rest = word.starts_with('v') ? word.substr(1) : word;
        // An empty rest arises from trailing whitespace, from a word of punctuation alone and from
        // a lone "v"; it is tested first because front() needs a character.
        if (rest.empty() || rest.front() < '0' || rest.front() > '9' ||
            rest.find('.') == std::string_view::npos)
            continue;
        return std::string(word);
    }
    return std::nullopt;
}

// Looks only in the tools folder's own .bin and not on the PATH, so a copy installed elsewhere
// does not count as present.
bool npm_binary_present(const fs::path& tools, std::string_view binary) {
    return find_on_path(binary, (tools / "node_modules" / ".bin").string()).has_value();
}

// Frees the tool's name on every way out of lead and uninstall, an exception included. For an
// install it first offers a failure as the outcome, which changes nothing if one is stored already
// but otherwise keeps joiners from waiting forever. job_ is null for an uninstall.
class Installer::Guard {
public:
    Guard(Installer& installer, std::string name, std::shared_ptr<InstallJob> job)
        : installer_(installer), name_(std::move(name)), job_(std::move(job)) {}
    ~Guard() {
        if (job_)
            store_outcome(*job_,
                          std::unexpected(errors::install_io("the install stopped without an outcome")));
        // Comes after the outcome is stored: until the name is freed a caller can still join this
        // job and must find its answer there.
        installer_.end_job(name_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // The first outcome wins. Setting it and closing the subscribers happen under one hold of the
    // job's lock, so a joiner either sees the outcome or owns a queue that will be closed. Queued
    // events are left for join to deliver.
    static void store_outcome(InstallJob& job, Result<ToolInfo> outcome) {
        std::lock_guard lock(job.mutex_);
        if (!job.outcome_) {
            job.outcome_ = std::move(outcome);
            // Kept for the joiners, each of whom gets a copy of its own to look at.
            ignore_failure(*job.outcome_, "each joiner answers its own copy");
        } else {
            ignore_failure(outcome, "the job's first outcome stands");
        }
        for (auto& weak : job.subscribers_) {
            if (auto subscriber = weak.lock()) {
                std::lock_guard sub_lock(subscriber->mutex);
                subscriber->closed = true;
                subscriber->ready.notify_all();
            }
        }
        job.subscribers_.clear();
    }

private:
    Installer& installer_;
    std::string name_;
    std::shared_ptr<InstallJob> job_;
};

Installer::Installer(InstallerOptions options) : options_(std::move(options)) {
    if (!options_.runner) options_.runner = std::make_shared<ProcessRunner>();
    // Done in the constructor, before a listing or an install through this object can look at the
    // tools folder.
    restore_interrupted_installs(options_.tools_folder);
}

// The PATH is searched for rustup only when the tool's source is Rustup. A tool with has_fallback
// can become a release when rustup is not found, so probing, planning and removal must all go by
// this result and not by tool.source.
EffectiveSource Installer::effective(const ToolSpec& tool) const {
    const bool rustup_found = std::holds_alternative<Rustup>(tool.source) &&
                              find_on_path("rustup", options_.path_value).has_value();
    return effective_source(tool, rustup_found, options_.origins);
}

// Works out a tool's state afresh from the disk and the PATH. The copy in the tools folder is
// looked for first and the PATH only after it, so a managed copy hides another one.
ToolInfo Installer::describe_tool(const ToolSpec& tool) const {
    const auto source = effective(tool);
    const auto& tools = options_.tools_folder;
    const auto folder = tool_folder(tools, tool.name);
    const auto& path = options_.path_value;

    std::optional<Probe> probe;
    const auto on_path = [&]() -> std::optional<Probe> {
        if (auto found = find_on_path(tool.binary, path)) return Probe{*found, std::nullopt, false};
        return std::nullopt;
    };
    if (std::holds_alternative<Npm>(source)) {
        if (auto found = find_on_path(tool.binary, (tools / "node_modules" / ".bin").string()))
            probe = Probe{*found, std::nullopt, true};
        else
            probe = on_path();
    } else if (std::holds_alternative<Rustup>(source)) {
        auto found = find_on_path(tool.binary, tool_search_dirs(folder));
        const bool in_folder = found.has_value();
        if (!found) found = find_on_path(tool.binary, path);
        if (found) {
            // Finding the file is not enough here: rustup puts proxy programs on the PATH even for
            // components that are not installed. The tool counts as installed only if it answers
            // --version, and the answer is kept for the version below.
            if (auto output = run_capture(*found, {"--version"}, path)) {
                std::error_code ec;
                // The component itself lives in rustup's toolchain, outside the tool's folder, so
                // the marker file written by install_rustup is what shows that it was installed
                // from here.
                probe =
                    Probe{*found, output, in_folder || fs::is_regular_file(folder / "rustup-component", ec)};
            }
        }
    } else {
        if (auto found = find_on_path(tool.binary, tool_search_dirs(folder)))
            probe = Probe{*found, std::nullopt, true};
        else
            probe = on_path();
    }

    ToolInfo info;
    info.name = tool.name;
    info.binary = tool.binary;
    if (auto it = options_.languages.find(tool.name); it != options_.languages.end()) {
        info.kind = it->second.kind;
        info.languages = it->second.languages;
    }
    info.origin = source_kind(source);
    info.command = install_command_text(tool, source, tools.string(), options_.os, options_.arch);
    info.manager_network = !is_release(source);
    info.installed = probe.has_value();
    if (probe) {
        info.managed = probe->managed;
        info.path = probe->path.string();
        const auto run_version = [&]() -> std::optional<std::string> {
            auto output = run_capture(probe->path, {"--version"}, path);
            return output ? version_in_text(*output) : std::nullopt;
        };
        // A rustup tool's output is reused and not asked for twice. A program from the PATH is run
        // with --version, while for a managed one the files its package manager left are read
        // first, which starts no process.
        if (probe->version_output)
            info.version = version_in_text(*probe->version_output);
        else if (!probe->managed)
            info.version = run_version();
        else {
            bool skip_file = false;
            if (auto* npm = std::get_if<Npm>(&source); npm && !npm->packages.empty()) {
                auto text = read_text(tools / "node_modules" / npm->packages.front() / "package.json");
                auto json = nlohmann::json::parse(text.value_or(""), nullptr, false);
                // With package.json missing or not valid JSON the .version file is passed over
                // too, and the program itself is asked. Valid JSON without a version string still
                // goes on to .version.
                if (!text || json.is_discarded())
                    skip_file = true;
                else if (json.is_object() && json.contains("version") && json["version"].is_string())
                    info.version = json["version"].template get<std::string>();
            } else if (auto* pip = std::get_if<Pip>(&source)) {
                info.version = pip_version(folder, pip->package);
            } else if (auto* gem = std::get_if<Gem>(&source)) {
                info.version = prefixed_entry(folder / "gems" / "gems", gem->gem + "-");
            } else if (auto* dotnet = std::get_if<DotnetTool>(&source)) {
                // dotnet keeps a folder for the package, in lower case, with the version as the
                // folder inside: .store/csharp-ls/0.11.0 gives "0.11.0".
                auto entries = entries_of(folder / "tool" / ".store" / ascii_lower(dotnet->package));
                if (!entries.empty()) info.version = entries.front().filename().string();
            }
            if (!info.version && !skip_file) info.version = ended_version_file(folder);
            if (!info.version) info.version = run_version();
        }
    }
    if (is_release(source)) {
        // Planned only to learn whether this system can have the release; the plan itself is
        // dropped, and lead makes its own.
        auto plan = plan_install(tool, source, tools.string(), options_.os, options_.arch);
        if (auto* unavailable = std::get_if<Unavailable>(&plan)) info.unavailable_reason = unavailable->text;
    } else {
        // The other sources need their package manager. Its absence blocks a new install but does
        // not change installed, which the probe above has settled.
        const auto program = manager_program(source, options_.os);
        if (!find_on_path(program, path))
            info.unavailable_reason =
                program + " is not installed, or it is not on the PATH, so it cannot install " + tool.name;
    }
    return info;
}

// Callers that read the same generation share one ListRun: the first computes and the others wait.
// The finished run stays in list_run_, so later calls get its records without probing until a job
// or removal ends.
std::vector<ToolInfo> Installer::list() {
    const auto generation = generation_.load();
    std::shared_ptr<ListRun> run;
    bool lead = false;
    {
        std::lock_guard lock(list_mutex_);
        if (list_run_ && list_run_->generation == generation)
            run = list_run_;
        else {
            run = list_run_ = std::make_shared<ListRun>(generation);
            lead = true;
        }
    }
    const auto compute = [this] {
        auto catalogue = tool_catalogue();
        std::vector<ToolInfo> records(catalogue.size());
        {
            // As many probes at once as there are cores: more only queue for the same processors, and
            // a thread per tool cost more to start than the probes took.
            const std::size_t workers =
                std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, catalogue.size());
            // Hands each index to exactly one worker. The vector already has its full size, so
            // workers write to separate elements and need no lock.
            std::atomic<std::size_t> next{0};
            std::vector<std::jthread> threads;
            threads.reserve(workers);
            for (std::size_t w = 0; w < workers; ++w)
                threads.emplace_back([&] {
                    for (std::size_t i; (i = next.fetch_add(1)) < catalogue.size();)
                        records[i] = describe_tool(catalogue[i]);
                });
        }
        // The threads were joined as the block above closed, so all records are complete here.
        return records;
    };
    if (!lead) {
        std::unique_lock lock(run->mutex);
        run->done_signal.wait(lock, [&] { return run->done; });
        if (run->records) return *run->records;
        // Released before computing, so that several waiters left without records do not probe one
        // after another.
        lock.unlock();
        return compute();
    }
    std::optional<std::vector<ToolInfo>> records;
    try {
        records = compute();
    } catch (...) {
        // The waiters must be woken before the exception goes on, or they would wait forever.
        // records stays empty and tells them to compute.
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->done_signal.notify_all();
        throw;
    }
    {
        std::lock_guard lock(run->mutex);
        run->records = records;
        run->done = true;
    }
    run->done_signal.notify_all();
    return *records;
}

// Raises the generation after a failure or a cancel as well, since those may have changed the disk
// too; a list that started earlier is then no longer shared with new callers.
void Installer::end_job(const std::string& name) {
    {
        std::lock_guard lock(busy_mutex_);
        busy_.erase(name);
    }
    generation_.fetch_add(1);
}

// Finds the job by the id of whoever started or joined it, so cancelling through one of them stops
// the shared install for all. It only raises the flag, which the install notices at its next
// check. Null entries are removals and are skipped.
bool Installer::cancel(std::string_view request) {
    std::lock_guard lock(busy_mutex_);
    for (auto& [name, job] : busy_) {
        if (!job) continue;
        std::lock_guard job_lock(job->mutex_);
        if (std::ranges::find(job->requests_, request) != job->requests_.end()) {
            job->cancel_->store(true);
            return true;
        }
    }
    return false;
}

Result<ToolInfo> Installer::install(std::string_view name, const std::string& request,
                                    const EventSink& sink) {
    const ToolSpec* tool = find_tool(name);
    if (!tool) return std::unexpected(errors::install_unknown_tool(std::string(name)));
    std::shared_ptr<InstallJob> job;
    bool leads = false;
    {
        // Looking up the name and registering the job happen under one hold of the lock, so two
        // callers cannot both lead an install of the same tool. The lock is gone before the long
        // work begins.
        std::lock_guard lock(busy_mutex_);
        auto it = busy_.find(name);
        if (it != busy_.end()) {
            if (!it->second) return std::unexpected(errors::install_busy(std::string(name)));
            job = it->second;
            std::lock_guard job_lock(job->mutex_);
            // Lets cancel find the shared job by this caller's id as well.
            job->requests_.push_back(request);
        } else {
            job = std::make_shared<InstallJob>(request);
            busy_.emplace(std::string(name), job);
            leads = true;
        }
    }
    return leads ? lead(*tool, job, sink) : join(job, sink);
}

Result<ToolInfo> Installer::join(const std::shared_ptr<InstallJob>& job, const EventSink& sink) {
    std::vector<InstallEvent> seen;
    std::shared_ptr<InstallJob::Subscriber> subscriber;
    {
        // Copying the past events and subscribing under one lock puts each event either in seen or
        // in the queue, without a gap or a repeat. A job that already has its outcome needs no
        // subscriber.
        std::lock_guard lock(job->mutex_);
        if (job->started_) seen.push_back(*job->started_);
        seen.insert(seen.end(), job->history_.begin(), job->history_.end());
        if (!job->outcome_) {
            subscriber = std::make_shared<InstallJob::Subscriber>();
            job->subscribers_.push_back(subscriber);
        }
    }
    for (const auto& event : seen)
        if (sink) sink(event);
    while (subscriber) {
        std::unique_lock lock(subscriber->mutex);
        // Being closed does not end the loop while events are queued, so the last event is still
        // delivered. The sink is called unlocked and cannot hold up emit.
        subscriber->ready.wait(lock, [&] { return !subscriber->events.empty() || subscriber->closed; });
        if (subscriber->events.empty()) break;
        auto event = std::move(subscriber->events.front());
        subscriber->events.pop_front();
        lock.unlock();
        if (sink) sink(event);
    }
    std::lock_guard lock(job->mutex_);
    if (!job->outcome_) return std::unexpected(errors::install_io("the install stopped without an outcome"));
    return *job->outcome_;
}

// Runs the install for everyone who joined it. The guard is declared first and so is destroyed
// last, after the outcome has been stored.
Result<ToolInfo> Installer::lead(const ToolSpec& tool, const std::shared_ptr<InstallJob>& job,
                                 const EventSink& sink) {
    Guard guard(*this, tool.name, job);
    // Records the event and queues it for the joiners under the job's lock, then calls the
    // leader's own sink without it. A sink may therefore call cancel, which takes the same mutex.
    const EventSink emit = [&job, &sink](const InstallEvent& event) {
        {
            std::lock_guard lock(job->mutex_);
            if (event.kind == InstallEvent::Kind::started)
                job->started_ = event;
            else {
                // The oldest event goes when the history is full. started is kept apart from it,
                // so a late joiner still gets that event first.
                if (job->history_.size() == kHistoryLimit) job->history_.pop_front();
                job->history_.push_back(event);
            }
            std::erase_if(job->subscribers_, [&](const std::weak_ptr<InstallJob::Subscriber>& weak) {
                auto subscriber = weak.lock();
                if (!subscriber) return true;
                std::lock_guard sub_lock(subscriber->mutex);
                subscriber->events.push_back(event);
                subscriber->ready.notify_all();
                return false;
            });
        }
        if (sink) sink(event);
    };
    const auto& cancel = *job->cancel_flag();
    const auto source = effective(tool);

    InstallEvent started;
    started.kind = InstallEvent::Kind::started;
    started.tool = tool.name;
    started.origin = serialize_install_source_kind(static_cast<std::uint8_t>(source_kind(source)));
    started.command =
        install_command_text(tool, source, options_.tools_folder.string(), options_.os, options_.arch);
    started.manager_network = !is_release(source);
    emit(started);

    auto result = [&]() -> Result<ToolInfo> {
        // A tool that cannot be installed here, or an install cancelled by now, is turned away
        // before settle_previous_version is called on the tools folder.
        auto plan = plan_install(tool, source, options_.tools_folder.string(), options_.os, options_.arch);
        if (auto* unavailable = std::get_if<Unavailable>(&plan))
            return std::unexpected(errors::install_not_installable(unavailable->text));
        if (cancel.load()) return std::unexpected(errors::install_cancelled());
        if (auto settled = settle_previous_version(options_.tools_folder, tool.name); !settled)
            return std::unexpected(settled.error());
        if (auto ran = run_plan(tool, source, plan, cancel, emit); !ran) return std::unexpected(ran.error());
        auto info = describe_tool(tool);
        // Commands or an unpacking that succeeded still count as a failure when the probe does not
        // find the program.
        if (!info.installed) return std::unexpected(errors::install_program_missing(tool.binary));
        return info;
    }();

    InstallEvent last;
    last.tool = tool.name;
    if (result)
        last.kind = InstallEvent::Kind::finished;
    else if (result.error().kind() == ErrorKind::install_cancelled)
        last.kind = InstallEvent::Kind::cancelled;
    else {
        last.kind = InstallEvent::Kind::failed;
        last.message = result.error().message();
        last.network_unavailable = network_unavailable(result.error());
    }
    // Must come before store_outcome, which closes and clears the subscribers: an event sent later
    // would not reach the joiners.
    emit(last);
    Guard::store_outcome(*job, result);
    return result;
}

// npm and rustup installs have their own checks and clean-up, other commands share one path, and a
// release is resolved, downloaded and then installed, each step only if the one before succeeded.
Unpacked<> Installer::run_plan(const ToolSpec& tool, const EffectiveSource& source, const InstallPlan& plan,
                               const std::atomic<bool>& cancel, const EventSink& emit) {
    const InstallContext ctx{*options_.runner, options_.tools_folder, options_.path_value, cancel, emit};
    if (auto* commands = std::get_if<Commands>(&plan)) {
        if (std::holds_alternative<Npm>(source)) return install_npm(tool, commands->commands, cancel, emit);
        if (std::holds_alternative<Rustup>(source))
            return install_rustup(tool, commands->commands, cancel, emit);
        return install_with_commands(ctx, tool, commands->commands);
    }
    // std::get throws for a plan that is not a Download; lead has already returned for
    // Unavailable, so only a Download can arrive here.
    const auto& release = std::get<Download>(plan).release;
    if (!options_.downloader) return std::unexpected(errors::install_io("no downloader"));
    auto resolved =
        resolve_release(release, options_.os, options_.arch, *options_.downloader, options_.origins, emit);
    if (!resolved) return std::unexpected(resolved.error());
    // resolve_release is not given the cancel flag, so a cancel during it takes effect here,
    // before the download starts.
    if (cancel.load()) return std::unexpected(errors::install_cancelled());
    auto bytes = download_verified(*options_.downloader, *resolved, cancel, emit, options_.pinned);
    if (!bytes) return std::unexpected(bytes.error());
    if (cancel.load()) return std::unexpected(errors::install_cancelled());
    return install_download(ctx, tool, *resolved, *bytes);
}

namespace {

// Runs the commands in order, announcing each as a step before its output lines follow. The flag
// is tested between commands and also handed to the runner for the one in progress.
Unpacked<> run_each(const InstallContext& ctx, const std::vector<ToolCommand>& commands) {
    for (const auto& command : commands) {
        if (ctx.cancel.load()) return std::unexpected(errors::install_cancelled());
        ctx.sink(InstallEvent::step(InstallStage::run, command_line_text(command)));
        auto ran = ctx.runner.run(command, ctx.tools_folder, ctx.path_value, ctx.cancel,
                                  [&](const std::string& line) {
                                      InstallEvent event;
                                      event.kind = InstallEvent::Kind::output;
                                      event.line = line;
                                      ctx.sink(event);
                                  });
        TRY_VOID(ran);
    }
    return {};
}

}  // namespace

Unpacked<> Installer::install_npm(const ToolSpec& tool, const std::vector<ToolCommand>& commands,
                                  const std::atomic<bool>& cancel, const EventSink& emit) {
    const auto& tools = options_.tools_folder;
    // Has to be read before the commands run, since afterwards nothing tells an update from a
    // first install.
    const bool present_before = npm_binary_present(tools, tool.binary);
    const InstallContext ctx{*options_.runner, tools, options_.path_value, cancel, emit};
    auto ran = run_each(ctx, commands);
    if (ran && !npm_binary_present(tools, tool.binary))
        ran = std::unexpected(errors::install_program_missing(tool.binary));
    // Only a failed first install is cleaned up. After a failed update the program that was there
    // before is left in place.
    if (!ran && !present_before) npm_cleanup(tool);
    return ran;
}

Unpacked<> Installer::install_rustup(const ToolSpec& tool, const std::vector<ToolCommand>& commands,
                                     const std::atomic<bool>& cancel, const EventSink& emit) {
    const InstallContext ctx{*options_.runner, options_.tools_folder, options_.path_value, cancel, emit};
    if (auto ran = run_each(ctx, commands); !ran) return ran;
    // Probed before the marker is written, so a component that does not answer --version leaves no
    // marker behind.
    if (!describe_tool(tool).installed) return std::unexpected(errors::install_program_missing(tool.binary));
    const auto folder = tool_folder(options_.tools_folder, tool.name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream marker;
    if (!ec) {
        marker.open(folder / "rustup-component", std::ios::binary | std::ios::trunc);
        marker << "rustup component\n";
        // Brings a write error out into the stream's state, which is tested just below; without it
        // the error could surface only at closing.
        marker.flush();
    }
    if (ec || !marker) {
        remove_entry(folder);
        return std::unexpected(
            errors::install_io(ec ? ec.message() : "the marker file could not be written"));
    }
    return {};
}

// Two npm tools share a package when their first packages are equal, but it counts only while the
// other tool's binary is present. With the JSON and CSS servers both installed, removing one must
// leave the package for the other.
bool Installer::npm_package_shared(const ToolSpec& tool) const {
    const auto* npm = std::get_if<Npm>(&tool.source);
    if (!npm) return false;
    for (const auto& other : tool_catalogue()) {
        const auto* other_npm = std::get_if<Npm>(&other.source);
        if (!other_npm || other.name == tool.name) continue;
        const bool same = npm->packages.empty() ? other_npm->packages.empty()
                                                : (!other_npm->packages.empty() &&
                                                   other_npm->packages.front() == npm->packages.front());
        if (same && npm_binary_present(options_.tools_folder, other.binary)) return true;
    }
    return false;
}

// Removes what npm left of one tool. Its entries in .bin go in either case; the package folder and
// the dependency in package.json stay if another present tool shares them.
void Installer::npm_cleanup(const ToolSpec& tool) const {
    const auto* npm = std::get_if<Npm>(&tool.source);
    if (!npm || npm->packages.empty()) return;
    const auto& tools = options_.tools_folder;
    const bool shared = npm_package_shared(tool);
    const auto& package = npm->packages.front();
    if (!shared) remove_entry(tools / "node_modules" / package);
    for (const auto& entry : entries_of(tools / "node_modules" / ".bin")) {
        const std::string name = entry.filename().string();
        // Compares the name up to its first dot, so "prettier", "prettier.cmd" and "prettier.ps1"
        // all belong to prettier.
        if (name.substr(0, name.find('.')) == tool.binary) {
            std::error_code ec;
            fs::remove(entry, ec);
        }
    }
    if (shared) return;
    auto text = read_text(tools / "package.json");
    if (!text) return;
    auto document = nlohmann::ordered_json::parse(*text, nullptr, false);
    // A package.json that does not parse or is not an object is left as it is. The ordered JSON
    // type keeps the other keys in their order when the file is written back.
    if (document.is_discarded() || !document.is_object()) return;
    auto dependencies = document.find("dependencies");
    if (dependencies == document.end() || !dependencies->is_object() || !dependencies->contains(package))
        return;
    dependencies->erase(package);
    ignore_failure(app::write_file_atomic(tools / "package.json", document.dump(2), false),
                   "the package is removed already; a stale entry only reinstalls it");
}

// Removes a tool in the way its effective source calls for and returns what the probe finds
// afterwards. That can still say installed, when another copy lies on the PATH.
Result<ToolInfo> Installer::uninstall(std::string_view name) {
    const ToolSpec* tool = find_tool(name);
    if (!tool) return std::unexpected(errors::install_unknown_tool(std::string(name)));
    {
        std::lock_guard lock(busy_mutex_);
        if (busy_.contains(name)) return std::unexpected(errors::install_busy(std::string(name)));
        // The null job marks a removal: install answers that the tool is busy instead of joining,
        // and cancel passes over it.
        busy_.emplace(std::string(name), nullptr);
    }
    Guard guard(*this, tool->name, nullptr);
    const auto source = effective(*tool);
    const auto& tools = options_.tools_folder;
    const auto folder = tool_folder(tools, tool->name);
    // The runner wants a flag, but a removal cannot be cancelled, so this one stays false.
    const std::atomic<bool> never{false};
    const auto run = [&](const ToolCommand& command) -> Unpacked<> {
        auto ran = options_.runner->run(command, tools, options_.path_value, never, {});
        TRY_VOID(ran);
        return {};
    };
    std::error_code ec;
    if (auto* rustup = std::get_if<Rustup>(&source)) {
        // Without the marker the component was not installed from here, so rustup is not asked to
        // remove it and only the tool's folder goes.
        if (fs::is_regular_file(folder / "rustup-component", ec)) {
            if (auto ran = run({"rustup", {"component", "remove", rustup->component}, {}}); !ran)
                return std::unexpected(ran.error());
        }
        remove_entry(folder);
    } else if (auto* npm = std::get_if<Npm>(&source)) {
        // npm is asked only if the binary is there and no other present tool needs the package.
        // npm_cleanup runs in either case and removes this tool's own .bin entries.
        if (!npm->packages.empty() && npm_binary_present(tools, tool->binary) && !npm_package_shared(*tool)) {
            std::string prefix = tools.string();
            std::ranges::replace(prefix, '\\', '/');
            if (auto ran =
                    run({"npm",
                         {"uninstall", "--no-audit", "--no-fund", "--prefix", prefix, npm->packages.front()},
                         {}});
                !ran)
                return std::unexpected(ran.error());
        }
        npm_cleanup(*tool);
    } else if (fs::exists(fs::symlink_status(folder, ec))) {
        fs::remove_all(folder, ec);
        if (ec) return std::unexpected(errors::install_io(ec.message()));
    }
    return describe_tool(*tool);
}

}  // namespace tarnwick::installer
