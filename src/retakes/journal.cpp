/*
 * Appends retake entries to a project's JSON-lines file and replays that file to count a task's
 * automatic retakes. Reading and writing reach the file through the same key check and path
 * builder, so they agree on where it lies. No count is kept in memory: the text is read again for
 * each one. The lookups at the end search the project states and the task register instead.
 */
#include "retakes/journal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "core/json_lines.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "projects/state_store.h"
#include "tasks/register.h"

namespace tarnwick::retakes {

// With no dot, slash or backslash allowed, a key stays one file name under the retakes folder:
// "a/b" and ".." are refused.
bool is_journal_key(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<fs::path> retake_journal_path(std::string_view key) {
    if (!is_journal_key(key)) return std::nullopt;
    auto data = app::ui_state_dir();
    if (!data) return std::nullopt;
    return *data / "retakes" / (std::string(key) + ".jsonl");
}

Result<void> append_retake_entry(std::string_view key, std::string_view task, bool reset,
                                 std::uint64_t ordinal) {
    auto path = retake_journal_path(key);
    if (!path) return std::unexpected(errors::no_home_dir());
    // json_line writes the members in byte order, which is the journal's order too.
    nlohmann::json entry = {{"at", app::current_utc_stamp()},
                            {"kind", reset ? "reset" : "auto"},
                            {"run_ordinal", ordinal},
                            {"task", std::string(task)}};
    auto appended = app::append_to_file(*path, app::json_line(entry));
    if (!appended) return std::unexpected(errors::io_error(appended.error()));
    return {};
}

// Replays the lines in file order, so the order of appends decides the result: auto, auto, reset,
// auto gives 1. A last line without a newline still counts.
std::uint32_t count_in_journal(std::string_view text, std::string_view task) {
    std::uint32_t count = 0;
    // A cheap test first, as most lines of a long journal are about other tasks; it holds only for
    // an identifier that JSON writes as it is.
    const bool plain = std::none_of(task.begin(), task.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only a shortcut: "T-1" is also found in a line for "T-12", so the parsed member is
        // compared in full below.
        if (plain && line.find(task) == std::string_view::npos) continue;
        // With exceptions off, a broken line yields a discarded value, which is no object and is
        // skipped.
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_object()) continue;
        auto who = value.find("task");
        if (who == value.end() || !who->is_string() || who->get_ref<const std::string&>() != task) continue;
        auto kind = value.find("kind");
        if (kind == value.end() || !kind->is_string()) continue;
        if (*kind == "reset")
            count = 0;
        else if (*kind == "auto")
            ++count;
    }
    return count;
}

Result<std::uint32_t> count_auto_retakes(std::string_view key, std::string_view task) {
    auto path = retake_journal_path(key);
    if (!path) return 0U;
    std::error_code ec;
    if (!fs::exists(*path, ec)) return 0U;
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that exists but cannot be opened sets failbit without eofbit, so it is an error and
    // not a count of 0.
    if (!in && !in.eof())
        return std::unexpected(
            errors::io_error("the retake journal " + path->string() + " could not be read"));
    return count_in_journal(text.str(), task);
}

// A failed listing ends in the same fallback as an unlisted thread; that fallback is itself a
// valid journal key.
std::string project_key_of_thread(std::string_view thread_id) {
    auto states = projects::list_project_states();
    if (states)
        for (const auto& state : *states)
            for (const auto& id : state.thread_ids)
                if (id == thread_id) return state.id;
    return "no-project";
}

Result<std::uint64_t> app_task_number(std::string_view identifier,
                                      const std::optional<std::string>& development) {
    auto file = TRY(tasks::app_task_register_path());
    const auto tasks = tasks::read_task_register(file);
    for (const auto& task : tasks) {
        if (!task.realized || !task.identifiers) continue;
        for (const auto& id : *task.identifiers)
            if (id == identifier) return task.id;
    }
    // A second pass, so that a task listing the identifier wins even over an earlier one matched
    // only by development.
    if (development)
        for (const auto& task : tasks)
            if (task.realized == *development) return task.id;
    return std::unexpected(errors::task_not_realized());
}

}  // namespace tarnwick::retakes
