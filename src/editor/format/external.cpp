/*
 * Formats a document by piping its text through prettier or oxfmt. A run reads the settings that
 * apply to the root, decides whether this formatter is responsible at all, picks the tool and its
 * program from the document's folder upwards, and starts it with the text on its input. The
 * process is entered in a FormatterProcesses table while it runs, so another thread can stop it by
 * thread id or all at once. The result is either a skip or a FormattedText that still carries its
 * snapshot, so the caller can check the version or build a change from it.
 */
#include "editor/format/external.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/utf8.h"
#include "editor/format/server.h"
#include "settings/layers.h"

namespace tarnwick::editor::format {

using nlohmann::json;

// ---- settings --------------------------------------------------------------------------------

namespace {

// A missing section gives the defaults, and so does one that cannot be read: a single bad value
// there drops the whole section, not just that value.
settings::PrettierSettings prettier_of(const settings::Json& tree) {
    const auto languages = tree.find("languages");
    if (languages == tree.end() || !languages->is_object()) return {};
    const auto prettier = languages->find("prettier");
    if (prettier == languages->end()) return {};
    auto read = settings::deserialize_prettier_settings(*prettier);
    return read ? *read : settings::PrettierSettings{};
}

// Whether the project layer's values set languages.prettier.<key>.
bool project_sets(const settings::SettingsView& view, std::string_view key) {
    if (!view.project) return false;
    // Looks at the project's own layer rather than the merged settings, where a global value could
    // not be told from a project one.
    const auto& values = view.project->values;
    const auto languages = values.find("languages");
    if (languages == values.end() || !languages->is_object()) return false;
    const auto prettier = languages->find("prettier");
    return prettier != languages->end() && prettier->is_object() && prettier->contains(key);
}

}  // namespace

Result<PrettierRead> prettier_settings_for_root(const fs::path& root, bool trusted) {
    auto global = settings::editor_settings_path();
    if (!global) return std::unexpected(global.error());
    const auto view = settings::load_settings_view(*global, root, trusted);
    // Starts from the merged view; for an untrusted root, two fields are then replaced below.
    PrettierRead read{prettier_of(view.settings), {}, trusted};
    for (const auto& key : view.withheld)
        if (key.starts_with("languages.prettier.")) read.withheld.push_back(key);
    if (!trusted) {
        // Whether to format on save and to pass the language servers by are the user's own choice.
        const auto own = prettier_of(settings::load_settings_view(*global, std::nullopt, false).settings);
        // Named as withheld if the project really sets the key, while the user's own value is
        // taken below either way. Example: global runOnSave false and project true, untrusted,
        // ends as false with "languages.prettier.runOnSave" in the list.
        if (project_sets(view, "prefer")) read.withheld.push_back("languages.prettier.prefer");
        if (project_sets(view, "runOnSave")) read.withheld.push_back("languages.prettier.runOnSave");
        read.settings.prefer = own.prefer;
        read.settings.run_on_save = own.run_on_save;
    }
    return read;
}

// ---- the process table -----------------------------------------------------------------------

std::uint64_t FormatterProcesses::enter(std::shared_ptr<platform::Child> child, std::string thread_id,
                                        std::shared_ptr<std::atomic<bool>> stopped) {
    // Each entry takes the next number, so an id kept after remove() finds nothing instead of a
    // later process.
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    entries_.emplace(id, Entry{std::move(child), std::move(thread_id), std::move(stopped)});
    return id;
}

void FormatterProcesses::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

namespace {

// The bound on the pid matters because POSIX kill gives small numbers a wider meaning: group 0 is
// the caller's own group, and a target of -1 is every process it may signal. SIGKILL cannot be
// caught, so the waits that follow a kill are not held up by a tool that ignores signals.
void kill_group(const FormatterProcesses::Entry& entry) {
    // Only a child we spawned, never a failed start's number.
    if (entry.child && entry.child->pid() > 1) entry.child->signal_group(SIGKILL);
}

}  // namespace

// Leaves the stopped flag alone, so a run ended for its time limit or a polling error is reported
// as that and not as stopped by request. An id that has already left the table is ignored.
void FormatterProcesses::stop_tracked_process(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) kill_group(it->second);
}

void FormatterProcesses::stop_where(const std::function<bool(const Entry&)>& which) {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) {
        if (!which(entry)) continue;
        // Set before the kill: the running call may see the child end at once and reads the flag
        // next. The other way round, it could report a failed exit instead of a stop.
        entry.stopped->store(true);
        kill_group(entry);
    }
}

void FormatterProcesses::stop_thread_formatters(std::string_view thread_id) {
    stop_where([&](const Entry& entry) { return entry.thread_id == thread_id; });
}

void FormatterProcesses::stop_all() {
    stop_where([](const Entry&) { return true; });
}

std::size_t FormatterProcesses::running() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// ---- selection -------------------------------------------------------------------------------

std::vector<fs::path> ancestor_folders(const fs::path& document, const fs::path& root) {
    // The paths are tried as written first, and both are normalized if the document does not seem
    // to lie under the root. The folders run from the nearest up to and including the root:
    // /p/src/a/x.ts under /p gives /p/src/a, /p/src, /p. A document outside the root gives an
    // empty list.
    fs::path doc = document, top = root;
    if (!starts_with_components(doc, top)) {
        doc = normalized_path(document);
        top = normalized_path(root);
    }
    std::vector<fs::path> out;
    for (fs::path folder = doc.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (!starts_with_components(folder, top)) break;
        out.push_back(folder);
        // The parent of "/" is "/" again, so with "/" as the root the loop would never end without
        // this.
        if (folder == folder.parent_path()) break;
    }
    return out;
}

namespace {

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

FormatOutcome<FormatterLaunch> launch_with_node(const lsp::ToolSearchPaths& paths, const std::string& tool,
                                                fs::path script) {
    // The script is handed to node as an argument, so it needs no executable bit or interpreter
    // line of its own.
    auto node = lsp::find_tool_program(paths, "node");
    if (!node)
        return std::unexpected(
            tool_failed(tool, "Node.js is required to run " + tool + ", and `node` is not installed"));
    return FormatterLaunch{*node, std::move(script)};
}

FormatOutcome<FormatterLaunch> package_launch(const lsp::ToolSearchPaths& paths, const fs::path& folder,
                                              const std::string& tool) {
    auto script = package_bin_script(folder, tool);
    if (!script) return std::unexpected(script.error());
    return launch_with_node(paths, tool, std::move(*script));
}

}  // namespace

// An oxfmt configuration in any folder up to the root selects oxfmt, however far from the
// document. Its presence is enough; the content is not read here.
std::string choose_tool(const std::vector<fs::path>& ancestors) {
    static constexpr std::array<std::string_view, 4> configs{".oxfmtrc.json", ".oxfmtrc.jsonc",
                                                             "oxfmt.config.ts", "oxfmt.config.mts"};
    for (const auto& folder : ancestors)
        for (auto name : configs)
            if (is_file(folder / name)) return "oxfmt";
    return "prettier";
}

FormatOutcome<fs::path> package_bin_script(const fs::path& folder, const std::string& tool) {
    const auto manifest = folder / "package.json";
    std::ifstream in(manifest, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        std::error_code ec(errno ? errno : ENOENT, std::generic_category());
        return std::unexpected(tool_failed(tool, manifest.string() + " could not be read: " + ec.message()));
    }
    // Parsed without exceptions; a syntax error comes back as a discarded value.
    auto parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected(tool_failed(tool, manifest.string() + " is not valid: the text is not JSON"));
    std::optional<std::string> entry;
    if (parsed.is_object()) {
        // npm allows two shapes: "bin": "./cli.js" for a single program, or an object such as
        // {"prettier": "./cli.js"}, where the entry with the tool's name is taken. For
        // /p/node_modules/prettier either one gives /p/node_modules/prettier/cli.js.
        auto bin = parsed.find("bin");
        if (bin != parsed.end() && bin->is_string())
            entry = bin->get<std::string>();
        else if (bin != parsed.end() && bin->is_object()) {
            auto named = bin->find(tool);
            if (named != bin->end() && named->is_string()) entry = named->get<std::string>();
        }
    }
    if (!entry)
        return std::unexpected(tool_failed(tool, manifest.string() + " has no command line entry point"));
    auto script = (folder / *entry).lexically_normal();
    if (!is_file(script)) return std::unexpected(tool_failed(tool, script.string() + " does not exist"));
    return script;
}

// The places are tried in a fixed order: the configured path (prettier alone), the project's
// node_modules, the tools folder, then the PATH. The first hit is final, so a package that is
// found but broken is reported instead of being replaced by a program from a later place.
FormatOutcome<FormatterLaunch> find_formatter_program(const std::string& tool, const ExternalContext& context,
                                                      const fs::path& root,
                                                      const std::vector<fs::path>& ancestors) {
    const auto& paths = context.paths;
    if (tool == "prettier") {
        const auto configured = trimmed(context.prettier.settings.path);
        std::optional<fs::path> program;
        if (configured.starts_with("~/")) {
            // Both characters of "~/" are cut off: joining a path that begins with "/" would
            // discard the home folder. "~/bin/prettier" becomes <home>/bin/prettier. Without a
            // home, program stays empty and the search goes on below.
            if (context.home) program = *context.home / configured.substr(2);
        } else if (!configured.empty()) {
            program = fs::path(configured).is_absolute() ? fs::path(configured) : root / configured;
        }
        if (program) {
            std::error_code ec;
            // A configured folder is taken as an npm package, a JavaScript file goes through node,
            // and anything else is started directly. Whether that last one exists is not checked
            // here, so a wrong path shows up when the process is started.
            if (fs::is_directory(*program, ec)) return package_launch(paths, *program, "prettier");
            const auto ext = program->extension().string();
            if (ext == ".js" || ext == ".cjs" || ext == ".mjs")
                return launch_with_node(paths, "prettier", *program);
            return FormatterLaunch{*program, std::nullopt};
        }
    }
    // What lies in node_modules comes with the project and would be run as a program, so an
    // untrusted root skips it and goes on to the tools folder.
    if (context.prettier.trusted) {
        for (const auto& folder : ancestors) {
            const auto package = folder / "node_modules" / tool;
            // Within one folder the package itself is preferred to its .bin entry, and the nearest
            // folder with either one wins.
            if (is_file(package / "package.json")) return package_launch(paths, package, tool);
            if (auto found =
                    platform::find_program_in_path(tool, (folder / "node_modules" / ".bin").string()))
                return FormatterLaunch{*found, std::nullopt};
        }
    }
    if (paths.tools_folder)
        for (const auto& folder : lsp::tool_bin_folders(*paths.tools_folder))
            if (auto found = platform::find_program_in_path(tool, folder.string()))
                return FormatterLaunch{*found, std::nullopt};
    if (auto found = platform::find_program_in_path(tool, paths.path_value))
        return FormatterLaunch{*found, std::nullopt};
    return std::unexpected(tool_missing(tool));
}

std::vector<std::string> formatter_arguments(const std::string& tool, const std::string& parser,
                                             const fs::path& document,
                                             const std::optional<FormatOptions>& options,
                                             const std::optional<FormatRange>& range,
                                             const std::vector<fs::path>& ancestors) {
    // For oxfmt the range and the editor's options are dropped; it gets nothing but the path.
    if (tool != "prettier") return {"--stdin-filepath", document.string()};
    // An .mdx document whose language uses the markdown parser needs prettier's own mdx parser.
    // With file-override a project's configuration file beats the command line, so the tab options
    // below count where the project says nothing.
    std::vector<std::string> args{"--parser",
                                  parser == "markdown" && document.extension() == ".mdx" ? "mdx" : parser,
                                  "--config-precedence", "file-override"};
    if (options) {
        // A tab size of 0 is raised to 1.
        args.insert(args.end(),
                    {"--tab-width", std::to_string(std::max<std::uint32_t>(options->tab_size, 1))});
        if (!options->insert_spaces) args.push_back("--use-tabs");
    }
    args.insert(args.end(), {"--stdin-filepath", document.string()});
    if (range)
        args.insert(args.end(),
                    {"--range-start", std::to_string(range->from), "--range-end", std::to_string(range->to)});
    // Stops at the nearest folder that has either file, and .prettierignore wins within a folder.
    // With /p/.prettierignore and /p/src/.gitignore, a document in /p/src gets the .gitignore.
    for (const auto& folder : ancestors) {
        if (is_file(folder / ".prettierignore")) {
            args.insert(args.end(), {"--ignore-path", (folder / ".prettierignore").string()});
            break;
        }
        if (is_file(folder / ".gitignore")) {
            args.insert(args.end(), {"--ignore-path", (folder / ".gitignore").string()});
            break;
        }
    }
    return args;
}

// ---- the process -----------------------------------------------------------------------------

namespace {

// The message in run_formatter_process names this limit as 64 MiB, so the two must change
// together.
constexpr std::size_t kOutputLimit = 64u << 20;
constexpr std::size_t kErrorLimit = 1u << 20;
constexpr std::size_t kErrorChars = 4000;

// Reads to the end; past `limit` the rest is drained and dropped.
void read_all(platform::UniqueFd fd, std::string& out, std::size_t limit, bool& overflow) {
    std::array<char, 65536> buffer;
    for (;;) {
        const auto n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Example with the 1 MiB limit: 1,000,000 bytes are held and 65,536 arrive, so 48,576 are
        // kept and overflow is set. From then on take is 0, but reading continues, since a tool
        // facing a full pipe would block and never exit.
        const auto take =
            std::min<std::size_t>(static_cast<std::size_t>(n), limit - std::min(limit, out.size()));
        out.append(buffer.data(), take);
        if (take < static_cast<std::size_t>(n)) overflow = true;
    }
}

// The first `count` characters of valid UTF-8.
std::string first_chars(const std::string& text, std::size_t count) {
    std::size_t at = 0, seen = 0;
    while (at < text.size() && seen < count) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // The lead byte gives the character's length, so the cut never falls inside one: the first
        // 2 characters of "aé€" are 1 + 2 = 3 bytes. On text that is not valid UTF-8 the steps
        // would be wrong, so the caller converts it first.
        at += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        ++seen;
    }
    return text.substr(0, std::min(at, text.size()));
}

}  // namespace

// Runs the tool to its end and blocks the calling thread for that time. The result is the tool's
// whole output, or one failure chosen in the order stopped, timed out, polling error, exit status.
FormatOutcome<std::string> run_formatter_process(FormatterProcesses& processes, const ProcessRun& run) {
    platform::SpawnOptions options;
    options.argv = run.argv;
    options.env.set = {{"PATH", run.path_value}};
    options.cwd = run.cwd;
    options.in = options.out = options.err = platform::Stdio::pipe;
    auto process = platform::spawn_process(options);
    if (!process)
        return std::unexpected(FormatFailure{
            FailureKind::io, run.tool + " could not start: " + process.error().message(), run.tool, 0});
    auto child = process->child();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    const auto id = processes.enter(child, run.thread_id, stopped);
    // Takes the entry out of the table on every return path. It is destroyed after the block
    // below, so the process can still be stopped while its pipes are being drained.
    struct Leave {
        FormatterProcesses& processes;
        std::uint64_t id;
        ~Leave() { processes.remove(id); }
    } leave{processes, id};

    std::string out, err;
    bool out_overflow = false, err_overflow = false;
    std::optional<platform::ExitStatus> status;
    std::optional<std::string> poll_error;
    bool timed_out = false;
    {
        // Input, output and errors each have a thread because the tool may write before it has
        // read everything; with one thread both sides could wait on full pipes forever. The writer
        // owns its descriptor, which goes when the thread is done and gives the tool its end of
        // input. The block's end joins all three, so out and err are complete when they are read
        // below.
        std::jthread writer([fd = std::move(process->stdin_pipe()), &input = run.input]() mutable {
            platform::write_all_to_pipe(fd.get(), input);
        });
        std::jthread out_reader([fd = std::move(process->stdout_pipe()), &out, &out_overflow]() mutable {
            read_all(std::move(fd), out, kOutputLimit, out_overflow);
        });
        std::jthread err_reader([fd = std::move(process->stderr_pipe()), &err, &err_overflow]() mutable {
            read_all(std::move(fd), err, kErrorLimit, err_overflow);
        });
        const auto deadline = std::chrono::steady_clock::now() + run.time_out;
        for (;;) {
            // Once it has ended, what it left running in its group ends with it.
            auto polled = child->try_wait_ending_group();
            if (!polled) {
                processes.stop_tracked_process(id);
                poll_error = polled.error().message();
                if (auto waited = child->wait_ending_group()) status = *waited;
                break;
            }
            // Checked before the deadline, so a tool that has ended by the time it is polled
            // counts as finished even if its time is up.
            if (*polled) {
                status = **polled;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                // Killed before the wait, which could otherwise last as long as the tool does. The
                // readers also need it: they end once the tool's side of the pipes is closed.
                processes.stop_tracked_process(id);
                timed_out = true;
                if (auto waited = child->wait_ending_group()) status = *waited;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A stopped or timed-out tool was killed and so has a failing status too. These cases must
    // come before the status, or the user would read about an exit code instead of the cause.
    if (stopped->load()) return std::unexpected(FormatFailure{FailureKind::stopped, {}, run.tool, 0});
    if (timed_out) return std::unexpected(FormatFailure{FailureKind::timed_out, {}, run.tool, 0});
    if (poll_error) return std::unexpected(FormatFailure{FailureKind::io, *poll_error, run.tool, 0});
    if (status && status->success()) {
        // A cut-off output must fail even though the tool succeeded, since taking it would drop
        // the end of the document.
        if (out_overflow) return std::unexpected(tool_failed(run.tool, run.tool + " wrote more than 64 MiB"));
        if (!app::is_valid_utf8(out))
            return std::unexpected(tool_failed(run.tool, run.tool + " wrote text that is not UTF-8"));
        return text::normalize_newlines(std::move(out));
    }
    // The tool's own words are preferred. If it was silent, the exit status stands in: "prettier
    // exited with 2 and said nothing", or -1 when no status could be had.
    const auto said = trimmed(app::to_valid_utf8(err));
    if (!said.empty()) return std::unexpected(tool_failed(run.tool, first_chars(said, kErrorChars)));
    const std::int32_t code = status ? status->as_code() : -1;
    return std::unexpected(
        tool_failed(run.tool, run.tool + " exited with " + std::to_string(code) + " and said nothing"));
}

FormatOutcome<ExternalOutcome> run_external_formatter(const ExternalContext& context,
                                                      const FormatRequest& request) {
    auto prepared = prepare_format_document(context.documents, request);
    if (!prepared) return std::unexpected(prepared.error());
    // The document may be passed over before any settings are looked at; that skip is handed on as
    // it is.
    if (auto* skipped = std::get_if<FormatResult>(&*prepared)) return *skipped;
    auto& snapshot = std::get<FormatSnapshot>(*prepared);
    const auto& view = snapshot.view;
    const auto no_formatter = skipped_result(FormatSkip::no_formatter, view.version);

    const auto language = context.languages.language_by_id(view.language);
    // The language must name prettier as its formatter even where oxfmt is chosen later: an oxfmt
    // configuration swaps the program, not the set of languages.
    if (!language || !language->formatter || language->formatter->tool != "prettier") return no_formatter;
    const auto& listed = context.prettier.settings.languages;
    if (std::ranges::find(listed, view.language) == listed.end()) return no_formatter;
    // Unless prettier is preferred, a language server that can format this document keeps the job.
    // With prefer set, the server is not asked.
    if (!context.prettier.settings.prefer && context.manager &&
        a_server_formats(*context.manager, request.thread_id, request.doc))
        return no_formatter;

    const fs::path document(view.path);
    const auto ancestors = ancestor_folders(document, request.root);
    const auto tool = choose_tool(ancestors);
    auto launch = find_formatter_program(tool, context, request.root, ancestors);
    if (!launch) return std::unexpected(launch.error());

    // If one of the three conditions fails, the whole document is formatted, and ranged tells the
    // caller so. A selection in a project that uses oxfmt therefore ends with ranged false.
    const bool ranged = request.range && tool == "prettier" && language->formatter->range;
    const auto range =
        ranged ? std::optional(ordered_range(*request.range, snapshot.utf16_length)) : std::nullopt;
    ProcessRun run;
    run.argv.push_back(launch->program.string());
    if (launch->script) run.argv.push_back(launch->script->string());
    for (auto& arg :
         formatter_arguments(tool, language->formatter->parser, document, request.options, range, ancestors))
        run.argv.push_back(std::move(arg));
    std::error_code ec;
    // The document's folder may not exist on disk, and a process cannot be started in a missing
    // folder, so the root stands in.
    run.cwd = fs::is_directory(document.parent_path(), ec) ? document.parent_path() : request.root;
    run.path_value = lsp::path_with_tool_folders(context.paths);
    run.input = view.text;
    run.thread_id = request.thread_id;
    run.tool = tool;
    run.time_out = context.time_out;
    auto formatted = run_formatter_process(context.processes, run);
    if (!formatted) return std::unexpected(formatted.error());
    // The snapshot goes along because the document may have changed during the run: format_on_save
    // compares its version, and format_external_document diffs against its text.
    return FormattedText{std::move(snapshot), std::move(*formatted), ranged};
}

FormatOutcome<FormatResult> format_external_document(const ExternalContext& context,
                                                     const FormatRequest& request) {
    auto outcome = run_external_formatter(context, request);
    if (!outcome) return std::unexpected(outcome.error());
    if (auto* skipped = std::get_if<FormatResult>(&*outcome)) return *skipped;
    auto& formatted = std::get<FormattedText>(*outcome);
    FormatResult result{
        .version = formatted.snapshot.view.version, .changes = {}, .ranged = formatted.ranged, .skipped = {}};
    // The difference is expressed as at most one change, measured against the snapshot. The
    // version in the result tells the receiver which text its positions belong to.
    if (auto change = formatted.snapshot.buffer.diff_to_change(formatted.text))
        result.changes.push_back(*change);
    return result;
}

}  // namespace tarnwick::editor::format
