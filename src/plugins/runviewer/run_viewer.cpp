/*
 * Answers what a plugin may read of the drovik runs and checks the view it wants to show. Reads
 * start from a run's ordinal: the registry gives the run's root, the run's binding leads to the
 * dossier below it, and a file's bytes are read through descriptors, not by a joined path. The
 * list of runs starts from a shown view, whose window leads to a project and its threads. A view's
 * text passes parse_view_json, then read_view_blocks, and set_plugin_view hands the outcome to the
 * window's sink under the hub's shown-views lock. Nothing is kept between calls.
 */
#include "plugins/runviewer/run_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/utf8.h"
#include "plugins/fault.h"
#include "plugins/view_nodes.h"
#include "rundiagnosis/binding.h"
#include "runs/run_state.h"

namespace tarnwick::plugins::runviewer {

namespace {

std::string ordinal_text(std::uint64_t ordinal) { return std::to_string(ordinal); }

// Closes the descriptor when it goes.
struct Fd {
    // Negative means that nothing is open. One Fd owns one descriptor: a copy would close the same
    // number twice.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The file is opened relative to `dir_fd`, checked through the open descriptor and then read with
// pread until the wanted bytes are there or the file ends.
Result<FileChunk> read_chunk_at(int dir_fd, const std::string& name, std::uint64_t offset,
                                std::uint32_t max) {
    // O_NOFOLLOW turns a link under this name into ELOOP, and O_NONBLOCK keeps the open from
    // waiting for a writer when the name is a FIFO, which the check for a regular file then
    // refuses.
    Fd file{::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ELOOP) return fault("not a regular file");
        return fault(std::strerror(errno));
    }
    struct stat st {};
    // Asked of the descriptor, so the kind and the size belong to the very file that is read, even
    // if the name is given to another one meanwhile.
    if (::fstat(file.fd, &st) != 0) return fault(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fault("not a regular file");
    FileChunk chunk{.bytes = {}, .total = static_cast<std::uint64_t>(st.st_size)};
    // An offset at or past the end is no error: the answer has no bytes but the size, so a reader
    // who polls a growing file sees where it stands. It also keeps the subtraction below from
    // wrapping.
    if (offset >= chunk.total) return chunk;
    // The smallest of the three wins: with max 2,000,000, a file of 3,000,000 bytes and offset
    // 2,500,000, that is min(2,000,000, 1,048,576, 500,000) = 500,000.
    const std::size_t wanted = std::min<std::uint64_t>({max, kRunReadMaxBytes, chunk.total - offset});
    chunk.bytes.resize(wanted);
    std::size_t got = 0;
    // pread may give fewer bytes than asked for, so it goes on from where it stopped; an
    // interrupted call is simply made again.
    while (got < wanted) {
        const auto n =
            ::pread(file.fd, chunk.bytes.data() + got, wanted - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fault(std::strerror(errno));
        }
        // The file became shorter after fstat; what was read so far is the answer, while `total`
        // keeps the earlier size.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    chunk.bytes.resize(got);
    return chunk;
}

std::optional<fs::path> dossier_of(const RunsSource& source, const fs::path& root, std::uint64_t ordinal) {
    return resolve_run_dossier_dir(root, rundiagnosis::run_dossier_binding(*source.registry, ordinal));
}

}  // namespace

Result<std::string> shown_view_window(const RunHub& hub, const std::string& plugin_id,
                                      const std::string& view_id) {
    // A view of another plugin gets the same text as a view that does not exist, so the answer
    // does not tell a plugin which views others show.
    auto view = hub.shown_view(view_id);
    if (!view || view->plugin_id != plugin_id) return fault("there is no shown view " + view_id);
    return view->window;
}

Result<fs::path> engine_run_root(const runs::RunRegistry& registry, std::uint64_t ordinal) {
    // A run of another kind counts as unknown too; the functions below that take an ordinal rely
    // on this to reach drovik runs only.
    auto run = registry.find(ordinal);
    if (!run || run->kind != runs::RunKind::drovik)
        return fault("the application knows no run " + ordinal_text(ordinal));
    return fs::path(run->root);
}

Result<std::vector<RunInfo>> list_viewer_runs(const RunHub& hub, const RunsSource& source,
                                              const std::string& plugin_id, const std::string& view_id) {
    auto window = shown_view_window(hub, plugin_id, view_id);
    if (!window) return fault(window.error());
    auto project = source.window_project(*window);
    if (!project) return fault(project.error().message());
    // A window without a project has no runs to list, which is an empty answer and not an error.
    if (!*project) return std::vector<RunInfo>{};
    auto threads = source.project_threads(**project);
    if (!threads) return fault(threads.error().message());
    auto listed = source.registry->list(std::nullopt);
    if (!listed) return fault(listed.error().message());
    std::vector<RunInfo> out;
    // Walked from the back, so the newest come first as long as the registry lists its runs from
    // old to new.
    for (auto it = listed->rbegin(); it != listed->rend(); ++it) {
        if (it->kind != runs::RunKind::drovik) continue;
        // `threads` holds only the threads of this window's project, so the lookup both filters
        // out other projects' runs and gives the thread's text.
        auto thread = threads->find(it->thread_id);
        if (thread == threads->end()) continue;
        RunInfo info{.ordinal = it->ordinal,
                     .thread = thread->second,
                     .task = std::nullopt,
                     .live = !it->exit.has_value(),
                     .outcome = std::nullopt,
                     .started_at = it->started_at};
        if (it->task_id) info.task = std::to_string(*it->task_id);
        // A live run has no exit yet, so its outcome stays none.
        if (it->exit) info.outcome = exit_code_text(*it->exit);
        out.push_back(std::move(info));
    }
    return out;
}

Result<std::string> run_dossier_json(const RunsSource& source, std::uint64_t ordinal) {
    auto root = engine_run_root(*source.registry, ordinal);
    if (!root) return fault(root.error());
    return runs::run_state_view_json(runs::read_drovik_run_state(*root, std::chrono::system_clock::now()))
        .dump();
}

Result<std::vector<RunFile>> run_files(const RunsSource& source, std::uint64_t ordinal) {
    auto root = engine_run_root(*source.registry, ordinal);
    if (!root) return fault(root.error());
    auto dossier = dossier_of(source, *root, ordinal);
    // A run that has no dossier yet answers an empty list; only a dossier that is there but cannot
    // be listed is an error.
    if (!dossier) return std::vector<RunFile>{};
    auto files = list_dossier_files(*dossier);
    if (!files)
        return fault("the dossier of run " + ordinal_text(ordinal) +
                     " cannot be listed: " + files.error().message());
    std::vector<RunFile> out;
    out.reserve(files->size());
    // Only the name and the size go out; the path on disk and the time stay here.
    for (auto& file : *files) out.push_back({std::move(file.name), file.size});
    return out;
}

Result<FileChunk> read_run_file(const RunsSource& source, std::uint64_t ordinal, const std::string& name,
                                std::uint64_t offset, std::uint32_t max) {
    auto root = engine_run_root(*source.registry, ordinal);
    if (!root) return fault(root.error());
    const auto no_file = [&] {
        return "the dossier of run " + ordinal_text(ordinal) + " has no file " + name;
    };
    // One name directly in the dossier: never a path that could leave it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return fault(no_file());
    auto dossier = dossier_of(source, *root, ordinal);
    if (!dossier) return fault(no_file());
    // The folder is held open, so the lookup and the open by name below happen in the same folder
    // even if its path is replaced in between.
    Fd dir{::open(dossier->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (dir.fd < 0)
        return fault("the dossier of run " + ordinal_text(ordinal) +
                     " cannot be listed: " + std::strerror(errno));
    struct stat st {};
    // Separates a missing file from an unreadable one: a failure here says there is no such file,
    // a later one why it cannot be read. A link passes this lookup, as it is not followed, and is
    // then refused by read_chunk_at.
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fault(no_file());
    auto chunk = read_chunk_at(dir.fd, name, offset, max);
    if (!chunk)
        return fault(name + " of run " + ordinal_text(ordinal) +
                     " cannot be read: " + chunk.error().message());
    return chunk;
}

Result<nlohmann::ordered_json> parse_view_json(const std::string& text) {
    // The size comes first, so that an oversized text costs neither the UTF-8 check nor a parse.
    if (text.size() > kPluginViewMaxBytes)
        return fault("the view is " + std::to_string(text.size()) + " bytes (max " +
                     std::to_string(kPluginViewMaxBytes) + ")");
    if (!app::is_valid_utf8(text)) return fault(std::string("the view is not UTF-8: invalid UTF-8 sequence"));
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::parse_error& error) {
        return fault(std::string("the view is not valid JSON: ") + error.what());
    }
}

// Reads block by block and builds the answer from the nodes that were read, not from the input.
// The first block that fails ends it, so a view is taken whole or not at all.
Result<nlohmann::ordered_json> read_view_blocks(const nlohmann::ordered_json& view,
                                                std::function<bool(std::string_view command)> has_command) {
    if (!view.is_array()) return fault(std::string("the view is not an array of nodes"));
    ViewReading reading{.nodes = 0, .has_command = std::move(has_command)};
    auto nodes = nlohmann::ordered_json::array();
    for (const auto& block : view) {
        // read_view_node is given a plain json value while the view is an ordered_json, so the
        // block is written out and parsed again to change its type.
        auto node = read_view_node(reading, nlohmann::json::parse(block.dump()), 1);
        if (!node) return fault(std::move(node).error());
        nodes.push_back(to_json(*node));
    }
    return nodes;
}

PluginUiEventJson plugin_view_event(const std::string& view_id, const nlohmann::ordered_json& nodes) {
    nlohmann::ordered_json event;
    event["type"] = "pluginView";
    event["viewId"] = view_id;
    event["nodes"] = nodes;
    return event;
}

PluginUiEventJson plugin_view_rejected_event(const std::string& view_id, const std::string& reason) {
    nlohmann::ordered_json event;
    event["type"] = "pluginViewRejected";
    event["viewId"] = view_id;
    event["reason"] = reason;
    return event;
}

Result<void> set_plugin_view(const RunHub& hub, const PluginUiSink& ui, const std::string& plugin_id,
                             const std::string& view_id, const std::string& json,
                             std::function<bool(std::string_view command)> has_command) {
    // Asked before the text is looked at, so a plugin that does not show this view causes no
    // parsing.
    auto window = shown_view_window(hub, plugin_id, view_id);
    if (!window) return fault(window.error());
    auto nodes = parse_view_json(json);
    // A failed parse skips this step and keeps its error in `nodes`, so one variable carries
    // either the checked nodes or the first reason for the refusal.
    if (nodes) nodes = read_view_blocks(*nodes, std::move(has_command));
    // Still shown after a parse that may have taken a while.
    std::lock_guard guard(hub.shown_views_lock());
    // The window is read again, as the view may have moved or gone since the first look. The lock
    // stays held while `ui` runs, so the view cannot be hidden between this check and the event;
    // the sink must therefore not call a hub method that takes this lock.
    auto view = hub.shown_view_locked(view_id);
    if (!view) return fault("there is no shown view " + view_id);
    if (ui)
        ui(view->window, nodes ? plugin_view_event(view_id, *nodes)
                               : plugin_view_rejected_event(view_id, nodes.error().message()));
    // A refusal is told twice: the page got the rejected event above, and the caller gets the same
    // reason as its error.
    if (!nodes) return fault(nodes.error());
    return {};
}

}  // namespace tarnwick::plugins::runviewer
