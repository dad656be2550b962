/*
 * Runs the engine's subcommands and turns exit status and output into outcome values that callers
 * can branch on or show. Most operations refuse arguments that begin with '-', run the engine with
 * separate arguments, and then sort the result into failure, special status or parsed answer. The
 * index operations share run_index, which checks the engine version and leaves all judgement of
 * the output to parse_engine_index_report. Several operations also build a readable log whose
 * first line is the command. The method functions at the end cut one section out of a Markdown
 * file and save it.
 */
#include "engine/operations.h"

#include <fstream>
#include <sstream>

#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "engine/driver.h"
#include "engine/tasks.h"

namespace tarnwick::governance {
namespace {

// The bytes are made valid UTF-8 before trimming, since a child process may print anything. The
// result is copied into an owned string within the same expression, so it does not depend on a
// temporary.
std::string trimmed(std::string_view bytes) {
    return std::string(app::trim_unicode_space(app::to_valid_utf8(bytes)));
}

// The separator is added only once there is text, so leading empty parts vanish while inner ones
// stay: with ",", the parts "", "a" give "a", and "a", "", "b" give "a,,b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The display line, then each stream's trimmed text on a line of its own when there is one.
std::string transcript(std::string line, const EngineRun& run) {
    for (const std::string* stream : {&run.out, &run.err})
        if (auto text = trimmed(*stream); !text.empty()) line += "\n" + text;
    return line;
}

// True only when "graph" is the boolean false and every file was reached by declaration alone. An
// empty "files" array also gives true, because no entry contradicts it; a missing or wrongly typed
// member gives false.
bool declared_only(const nlohmann::json& impact) {
    auto graph = impact.find("graph");
    if (graph == impact.end() || !graph->is_boolean() || graph->get<bool>()) return false;
    auto files = impact.find("files");
    if (files == impact.end() || !files->is_array()) return false;
    const nlohmann::json declared = nlohmann::json::array({"declared"});
    for (const auto& file : *files) {
        if (!file.is_object()) return false;
        // Compares the whole array, so ["declared"] passes while a list with a second entry, or
        // the bare string "declared", does not.
        auto via = file.find("via");
        if (via == file.end() || *via != declared) return false;
    }
    return true;
}

// Completes the caller's arguments and runs them. For an impact query the list becomes index,
// --impact, the target, -d, the folder, --json, and then the byte limit if the version supports
// it. A missing engine, an unknown version and one below kIndexMinimum all give
// engine_unavailable.
GraphReportOutcome run_index(const fs::path& dir, std::vector<std::string> arguments, bool impact) {
    GraphReportOutcome unavailable{.kind = GraphReportOutcome::Kind::engine_unavailable, .report = {}};
    if (!find_engine()) return unavailable;
    auto version = engine_version();
    if (!version || !version_at_least(*version, kIndexMinimum)) return unavailable;
    for (const char* tail : {"-d"}) arguments.emplace_back(tail);
    arguments.push_back(dir.string());
    arguments.emplace_back("--json");
    add_engine_max_bytes_arg(arguments, version_at_least(*version, kIndexMaxBytesMinimum));
    auto run = run_engine(std::move(arguments));
    // A run that could not start is passed on without an exit code, which the parser treats as
    // failed, so that choice is made in one place.
    if (!run) return parse_engine_index_report(std::nullopt, {}, impact);
    return parse_engine_index_report(run->status.as_code(), run->out, impact);
}

}  // namespace

// Returns either the document or a log that explains its absence, not both. The exit code is empty
// when the engine was not run or could not be started.
SkillsOutcome engine_skills_for(const fs::path& dir, std::string_view role) {
    // This line is for reading only. The run below gets its arguments as separate strings, so a
    // folder with spaces stays one argument there even though it looks split in the log.
    const std::string line = "quorrel skills --for " + std::string(role) + " -d " + dir.string();
    if (!find_engine())
        return {.document = std::nullopt,
                .log = line + "\nnot installed, so this role travels without a document",
                .exit_code = std::nullopt};
    if (role.starts_with('-') || dir.string().starts_with('-'))
        return {.document = std::nullopt,
                .log = line + "\nnot run: an argument begins with '-'",
                .exit_code = std::nullopt};
    auto run = run_engine({"skills", "--for", std::string(role), "-d", dir.string()});
    if (!run)
        return {.document = std::nullopt,
                .log = line + "\ncould not be run: " + run.error().message(),
                .exit_code = std::nullopt};
    if (run->status.success()) return {.document = std::move(run->out), .log = std::nullopt, .exit_code = 0};
    std::string log = line;
    // Only the error stream joins the log here, unlike in transcript; what a failed run printed on
    // its normal output is dropped.
    if (auto err = trimmed(run->err); !err.empty()) log += "\n" + err;
    return {.document = std::nullopt, .log = std::move(log), .exit_code = run->status.as_code()};
}

// Does nothing when the engine does not support the option, so callers can call it without a
// branch of their own. The option and its value are two separate arguments.
void add_engine_max_bytes_arg(std::vector<std::string>& arguments, bool supported) {
    if (!supported) return;
    arguments.emplace_back("--max-bytes");
    arguments.emplace_back("65536");
}

GraphReportOutcome parse_engine_index_report(std::optional<std::int32_t> exit_code, std::string_view output,
                                             bool impact) {
    GraphReportOutcome failed{.kind = GraphReportOutcome::Kind::failed, .report = {}};
    if (!exit_code || *exit_code != 0) return failed;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and ends as failed instead of throwing.
    auto value = nlohmann::json::parse(output, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return failed;
    // Only an explicit null means there is no index. When the key is missing, reading goes on and
    // the member for the requested mode decides.
    if (auto index = value.find("index"); index != value.end() && index->is_null())
        return {.kind = GraphReportOutcome::Kind::no_index, .report = {}};
    GraphReport report;
    report.text = std::string(output);
    if (impact) {
        auto found = value.find("impact");
        if (found == value.end() || !found->is_object()) return failed;
        report.declared_only = declared_only(*found);
        report.impact = *found;
        // The fragment is removed only from the parsed copy; report.text still holds the full
        // output as received.
        report.impact.erase("fragment");
    } else {
        auto found = value.find("neighbourhood");
        if (found == value.end() || !found->is_array()) return failed;
        // Collects fragment names without duplicates in the order first seen, so a, b, a gives a,
        // b. Items of the wrong shape are skipped, so one odd entry does not cost the whole
        // report.
        auto take = [&](const nlohmann::json& list) {
            if (!list.is_array()) return;
            for (const auto& item : list) {
                if (!item.is_object()) continue;
                auto name = item.find("fragment");
                if (name == item.end() || !name->is_string()) continue;
                const auto& text = name->get_ref<const std::string&>();
                if (std::find(report.fragments.begin(), report.fragments.end(), text) ==
                    report.fragments.end())
                    report.fragments.push_back(text);
            }
        };
        // An entry's own fragments are taken before those of its symbols, which fixes the order of
        // the result. Both go through the same duplicate check, so a name found at both levels
        // appears once.
        for (const auto& entry : *found) {
            if (!entry.is_object()) continue;
            if (auto fragments = entry.find("fragments"); fragments != entry.end()) take(*fragments);
            if (auto symbols = entry.find("symbols"); symbols != entry.end() && symbols->is_array())
                for (const auto& symbol : *symbols)
                    if (symbol.is_object())
                        if (auto fragments = symbol.find("fragments"); fragments != symbol.end())
                            take(*fragments);
        }
    }
    return {.kind = GraphReportOutcome::Kind::report, .report = std::move(report)};
}

GraphReportOutcome engine_index_impact(const fs::path& dir, std::string_view target) {
    if (target.starts_with('-') || dir.string().starts_with('-')) return {};
    return run_index(dir, {"index", "--impact", std::string(target)}, true);
}

GraphReportOutcome engine_index_neighbourhood(const fs::path& dir, const std::vector<std::string>& names) {
    const std::string list = joined(names, ",");
    // The check looks at the joined list because that is the single argument the engine receives:
    // "-a", "b" is refused, while "a", "-b" becomes "a,-b" and passes.
    if (list.starts_with('-') || dir.string().starts_with('-')) return {};
    return run_index(dir, {"index", "--neighbourhood", list}, false);
}

TaskContextOutcome engine_task_context(const fs::path& dir, std::string_view task_id, const fs::path& out) {
    TaskContextOutcome absent{
        .kind = TaskContextOutcome::Kind::engine_absent, .answer = {}, .exit_code = {}, .reason = {}};
    // This comes before the argument check, so a missing or too old engine is reported as
    // engine_absent even when an argument would also have been refused.
    if (!find_engine() || !engine_at_least(kTaskContextMinimum)) return absent;
    TaskContextOutcome failed{
        .kind = TaskContextOutcome::Kind::failed, .answer = {}, .exit_code = {}, .reason = {}};
    if (task_id.starts_with('-') || dir.string().starts_with('-') || out.string().starts_with('-')) {
        failed.reason = "an argument begins with '-'";
        return failed;
    }
    auto run = run_engine(
        {"task-context", "--id", std::string(task_id), "--out", out.string(), "-d", dir.string(), "--json"});
    if (!run) {
        failed.reason = "could not run `quorrel task-context`: " + run.error().message();
        return failed;
    }
    const auto code = run->status.as_code();
    // These two codes go to the caller as a kind of their own with the code and no reason text, so
    // the caller decides what they mean. Every other non-zero code becomes a failure with a
    // message.
    if (code == 5 || code == 6)
        return {.kind = TaskContextOutcome::Kind::exit_status, .answer = {}, .exit_code = code, .reason = {}};
    // Set before the remaining checks so that each later failure carries the code. A failure with
    // code 0 therefore means the engine succeeded but its answer was not accepted.
    failed.exit_code = code;
    if (code != 0) {
        failed.reason = engine_exit_text("task-context", run->status, run->err);
        return failed;
    }
    auto answer = tasks::read_task_context_answer(run->out);
    if (!answer) {
        failed.reason = "la respuesta de `quorrel task-context` no se pudo leer: " + answer.error().message();
        return failed;
    }
    // An answer counts only with a digest that names sha256. This looks at the prefix alone and
    // does not compare the digest with any file.
    if (!answer->digest || !answer->digest->starts_with("sha256:")) {
        failed.reason = "la respuesta de `quorrel task-context` no lleva un digest sha256";
        return failed;
    }
    return {
        .kind = TaskContextOutcome::Kind::answer, .answer = std::move(*answer), .exit_code = 0, .reason = {}};
}

TaskStatusOutcome engine_set_task_done(const fs::path& dir, std::string_view task_id) {
    TaskStatusOutcome outcome;
    const std::string line =
        "quorrel task-status --id " + std::string(task_id) + " --set done -d " + dir.string() + " --json";
    if (task_id.starts_with('-') || dir.string().starts_with('-')) {
        outcome.log = line + "\nnot run: an argument begins with '-'";
        return outcome;
    }
    auto run = run_engine(
        {"task-status", "--id", std::string(task_id), "--set", "done", "-d", dir.string(), "--json"});
    if (!run) {
        outcome.log = line + "\ncould not be run: " + run.error().message();
        return outcome;
    }
    // The log and the exit code are stored before success is tested, so a failed run still shows
    // what it printed.
    outcome.log = transcript(line, *run);
    outcome.exit_code = run->status.as_code();
    if (!run->status.success()) return outcome;
    // If the document cannot be read, file and changed keep their initial values while the exit
    // code stays 0, so success of the run alone does not mean those two were filled.
    if (auto document = read_task_status_document(run->out)) {
        outcome.file = document->file;
        outcome.changed = document->changed;
    }
    return outcome;
}

// Adds -d and the folder itself, so callers must leave them out of the arguments. No check for a
// leading '-' is made here.
LoggedEngineRun run_engine_logged(const std::vector<std::string>& arguments, const fs::path& dir) {
    const std::string line = "quorrel " + joined(arguments, " ") + " -d " + dir.string();
    std::vector<std::string> all = arguments;
    all.emplace_back("-d");
    all.push_back(dir.string());
    auto run = run_engine(std::move(all));
    if (!run)
        return {.transcript = line + "\ncould not be run: " + run.error().message(),
                .out = {},
                .exit_code = std::nullopt};
    // The transcript holds trimmed text for display, while out keeps the raw output for callers
    // that parse it.
    return {.transcript = transcript(line, *run), .out = run->out, .exit_code = run->status.as_code()};
}

// Returns the text from the line "### The method" up to the next heading of level one to three, or
// to the end of the text. From "# A", "### The method", "text", "## B" it returns the second and
// third lines, with their line endings unchanged.
std::optional<std::string> method_section(std::string_view text) {
    auto heading = [](std::string_view line) {
        // The mark must stand alone or be followed by a space, so "#### Detail" does not end the
        // section and neither does "#tag".
        for (std::string_view mark : {"#", "##", "###"})
            if (line == mark || line.starts_with(std::string(mark) + " ")) return true;
        return false;
    };
    std::optional<std::size_t> start;
    bool fenced = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(at, next - at);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // Fence lines switch the state, so a line such as "# build" inside a code block is not
        // taken for a heading and does not cut the section short.
        if (line.starts_with("```") || line.starts_with("~~~")) {
            fenced = !fenced;
        } else if (!fenced) {
            if (start && heading(line)) return std::string(text.substr(*start, at - *start));
            if (!start && line == "### The method") start = at;
        }
        at = next;
    }
    if (!start) return std::nullopt;
    return std::string(text.substr(*start));
}

// A quorrel.md already in the worktree wins and nothing is written. A source that cannot be
// opened, or that has no method section, gives a default outcome; only a failed save reports
// not_written with its message.
MethodInstall install_quorrel_md(const fs::path& worktree, const fs::path& source_root,
                                 const fs::path& destination) {
    std::error_code ec;
    // The error_code overload does not throw. If the lookup itself fails it returns false, and the
    // install goes on as if the file were absent.
    if (fs::exists(worktree / "quorrel.md", ec))
        return {.kind = MethodInstall::Kind::present, .path = {}, .error = {}};
    std::ifstream in(source_root / "quorrel.md", std::ios::binary);
    if (!in) return {};
    std::ostringstream read;
    read << in.rdbuf();
    auto section = method_section(read.str());
    if (!section) return {};
    if (auto written = app::save_text_atomic(destination, *section); !written)
        return {.kind = MethodInstall::Kind::not_written,
                .path = destination,
                .error = written.error().message()};
    return {.kind = MethodInstall::Kind::written, .path = destination, .error = {}};
}

// Returns the command for the caller to run and starts no test itself. The program is looked up
// after the version check because the path is needed as the first element, and a lookup that finds
// nothing still ends in an error.
Result<std::vector<std::string>> engine_test_command() {
    TRY_VOID(require_engine(kTestMinimum));
    auto program = find_engine();
    if (!program) return std::unexpected(errors::engine_unavailable(std::string(kTestMinimum)));
    return std::vector<std::string>{program->string(), "test"};
}

}  // namespace tarnwick::governance
