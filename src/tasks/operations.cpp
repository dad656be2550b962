/*
 * Changes a task register by appending one JSON line per operation, and answers questions about it
 * by reading the register again. A change checks its input first, builds an entry with the
 * operation's name and time, appends it, and mostly returns the list as read afterwards. Lines
 * already written are not rewritten here, so an operation made of several appends that fails
 * midway leaves the earlier ones in force. No list is kept between calls. Length limits count
 * characters, not bytes.
 */
#include "tasks/operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// The common head of the entries that concern an existing task; the caller adds the member its
// operation needs. The id is not looked up, so an entry for an unknown task is appended all the
// same.
json stamped(std::string_view op, std::uint64_t id) {
    return json{{"at", app::current_utc_stamp()}, {"id", id}, {"op", op}};
}

Result<void> append_entry(const fs::path& file, const json& entry) {
    // append_jsonl_line answers with a number that only add_task needs; here just success or
    // failure is passed on.
    auto appended = append_jsonl_line(file, entry_line(entry));
    if (!appended) return std::unexpected(appended.error());
    return {};
}

Result<TaskList> append_then_read(const fs::path& file, const json& entry) {
    // A failed append returns before the read, so a list in the answer means the entry was
    // written. The read is a separate step, so the list may also show entries others appended in
    // between.
    if (auto appended = append_entry(file, entry); !appended) return std::unexpected(appended.error());
    return read_task_register(file);
}

Result<void> check_description(std::string_view description) {
    // Exactly the maximum is accepted, and so is an empty description.
    if (scalar_count(description) > kTaskDescriptionMax)
        return std::unexpected(
            errors::task_description_invalid("la descripción de una tarea no puede pasar de " +
                                             std::to_string(kTaskDescriptionMax) + " caracteres"));
    return {};
}

// The first `count` characters of a text.
std::string first_scalars(std::string_view text, std::size_t count) {
    // `at` moves by whole characters, so the cut cannot split one: for "año" and a count of 2 it
    // goes to 1, then 3, since ñ takes two bytes, and "añ" is returned. A shorter text comes back
    // whole.
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken)
        at += app::decode_utf8(text.substr(at)).length;
    return std::string(text.substr(0, at));
}

}  // namespace

std::size_t scalar_count(std::string_view text) {
    // "año" counts 3 although it holds 4 bytes. The loop ends only because each decoding step
    // moves `at` forward, so decode_utf8 must report a length of at least 1 for non-empty text.
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += app::decode_utf8(text.substr(at)).length;
    return count;
}

Result<std::string> check_task_text(std::string_view text) {
    // Both checks apply to the trimmed text, so outer spaces do not use up the limit and a text
    // made only of spaces is refused as empty. Callers must store the returned string, not the one
    // they passed in.
    const std::string_view trimmed = app::trim_unicode_space(text);
    if (trimmed.empty())
        return std::unexpected(errors::task_text_invalid("una tarea sin texto no dice nada"));
    if (scalar_count(trimmed) > kTaskTextMax)
        return std::unexpected(errors::task_text_invalid("el texto de una tarea no puede pasar de " +
                                                         std::to_string(kTaskTextMax) + " caracteres"));
    return std::string(trimmed);
}

Result<TaskPriority> parse_task_priority(std::string_view text) {
    if (auto priority = task_priority_named(text)) return *priority;
    return std::unexpected(errors::task_priority_invalid(
        "«" + std::string(text) + "» no es una prioridad: tiene que ser low, medium, high"));
}

Result<std::uint64_t> add_task(const fs::path& file, const NewTask& task) {
    auto text = check_task_text(task.text);
    if (!text) return std::unexpected(text.error());
    // No id goes into the entry: the caller gets the number append_jsonl_line answers for the new
    // line.
    json entry{{"op", "add"},
               {"text", *text},
               {"by", task.by_agent ? "agent" : "user"},
               {"at", app::current_utc_stamp()}};
    if (task.description) {
        // Checked before anything is written, so a refused task leaves the register untouched.
        if (auto checked = check_description(*task.description); !checked)
            return std::unexpected(checked.error());
        // An empty description is left out just like an absent one, and the same goes for an empty
        // project below.
        if (!task.description->empty()) entry["description"] = *task.description;
    }
    if (task.project && !task.project->empty()) entry["project"] = *task.project;
    if (task.priority) entry["priority"] = task_priority_text(*task.priority);
    return append_jsonl_line(file, entry_line(entry));
}

Result<std::uint64_t> count_line_feeds_before(const fs::path& file, std::uint64_t offset) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errors::io_error(std::strerror(errno)));
    std::uint64_t count = 0, read_so_far = 0;
    char buffer[65536];
    // Counts the line feeds in the first `offset` bytes, which is the zero-based index of a line
    // starting there. With "a\nb\n", offset 2 gives 1 and offset 4 gives 2.
    while (read_so_far < offset) {
        // The last read is cut to what remains, so bytes at or after the offset are not counted:
        // for 70000 the requests are at most 65536 and then 4464 bytes. A short read just leads to
        // another round.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, offset - read_so_far));
        const ssize_t n = ::read(fd, buffer, want);
        // A read interrupted by a signal has consumed nothing and is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(errors::io_error(std::strerror(error)));
        }
        // The file ends before the offset; the count covers what there is, and without this stop
        // the loop would not end.
        if (n == 0) break;
        count += static_cast<std::uint64_t>(std::count(buffer, buffer + n, '\n'));
        read_so_far += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return count;
}

Result<TaskList> edit_task(const fs::path& file, std::uint64_t id, std::string_view text,
                           std::string_view description) {
    auto checked = check_task_text(text);
    if (!checked) return std::unexpected(checked.error());
    if (auto ok = check_description(description); !ok) return std::unexpected(ok.error());
    // Both inputs are checked by now, so the entry carries a whole new pair of text and
    // description. Unlike add_task, an empty description is written out, since leaving it out
    // would not say that it was emptied.
    auto entry = stamped("edit", id);
    entry["text"] = *checked;
    entry["description"] = description;
    return append_then_read(file, entry);
}

Result<TaskList> set_task_state(const fs::path& file, std::uint64_t id, TaskState state) {
    // No rule on which state may follow which is applied here; the state asked for is recorded as
    // it is.
    auto entry = stamped("state", id);
    entry["state"] = task_state_text(state);
    return append_then_read(file, entry);
}

Result<TaskList> set_task_priority(const fs::path& file, std::uint64_t id,
                                   std::optional<TaskPriority> priority) {
    auto entry = stamped("priority", id);
    // The key is present even without a priority, as null, so the line itself says that the
    // priority was taken away. Both branches are made json because the conditional needs one
    // common type.
    entry["priority"] = priority ? json(task_priority_text(*priority)) : json(nullptr);
    return append_then_read(file, entry);
}

Result<TaskList> set_task_realized(const fs::path& file, std::uint64_t id, std::string_view development) {
    auto entry = stamped("realized", id);
    entry["development"] = development;
    return append_then_read(file, entry);
}

// Unlike its neighbours it does not read the register back, so the caller learns only whether the
// entry was written.
Result<void> set_task_resident(const fs::path& file, std::uint64_t id, std::string_view resident) {
    auto entry = stamped("resident", id);
    entry["resident"] = resident;
    return append_entry(file, entry);
}

Result<TaskList> set_task_identifiers(const fs::path& file, std::uint64_t id,
                                      const std::vector<std::string>& identifiers) {
    // One identifier over the limit refuses the whole list before anything is appended. An empty
    // list passes, and duplicates are kept as given.
    if (identifiers.size() > kTaskIdentifiersMax)
        return std::unexpected(errors::task_identifiers_invalid(
            "una tarea no puede llevar más de " + std::to_string(kTaskIdentifiersMax) + " identificadores"));
    for (const auto& identifier : identifiers)
        if (scalar_count(identifier) > kTaskIdentifierMax)
            return std::unexpected(errors::task_identifiers_invalid(
                "un identificador no puede pasar de " + std::to_string(kTaskIdentifierMax) +
                " caracteres: «" + first_scalars(identifier, 20) + "…»"));
    auto entry = stamped("identifiers", id);
    entry["identifiers"] = identifiers;
    return append_then_read(file, entry);
}

Result<TaskList> append_task_done(const fs::path& file, std::uint64_t id, bool done) {
    auto entry = stamped("done", id);
    entry["done"] = done;
    return append_then_read(file, entry);
}

Result<void> append_task_drop(const fs::path& file, std::uint64_t id) {
    // Skips the read that drop_thread_task does, which lets purge_project_tasks drop many tasks
    // without reading the register after each.
    return append_entry(file, stamped("drop", id));
}

Result<TaskList> drop_thread_task(std::string_view thread_id, std::uint64_t id) {
    auto file = task_register_path(thread_id);
    if (!file) return std::unexpected(file.error());
    return append_then_read(*file, stamped("drop", id));
}

nlohmann::ordered_json to_json(const PurgeResult& result) {
    return {{"tasks", tasks_json(result.tasks)}, {"purged", result.purged}};
}

Result<PurgeResult> purge_project_tasks(const fs::path& file, std::string_view project) {
    // The list read here is also the answer when nothing is purged.
    PurgeResult result{read_task_register(file), 0};
    // An empty project name matches nothing by rule, so a task stored with an empty project is not
    // purged by it.
    if (project.empty()) return result;
    // The ids are gathered before the first drop. A task without a project is not equal to any
    // name, so it stays out.
    std::vector<std::uint64_t> finished;
    for (const auto& task : result.tasks)
        if (task.project == project && task.state == TaskState::done) finished.push_back(task.id);
    for (std::uint64_t id : finished) {
        // There is no rollback: if the third of five drops fails, the first two stay, and the
        // message reports 2 so the user knows how far it got.
        if (auto dropped = append_task_drop(file, id); !dropped)
            return std::unexpected(
                errors::io_error("la purga se cortó después de " + std::to_string(result.purged) +
                                 " tareas quitadas, que siguen quitadas: " + dropped.error().message()));
        ++result.purged;
    }
    // The list from the start still holds the dropped tasks, so it is read again, but only if
    // something changed.
    if (result.purged > 0) result.tasks = read_task_register(file);
    return result;
}

Result<TaskList> adopt_tasks(const fs::path& file, std::string_view project,
                             const std::vector<std::string>& known_folders) {
    // The register is read once, before the loop; the entries appended below do not alter the list
    // being walked. If an append fails, tasks assigned earlier stay assigned.
    for (const auto& task : read_task_register(file)) {
        // Takes in tasks with no project or with one nobody knows. For project "/a" and known
        // folder "/b", a task of "/a" or "/b" is left alone, while one of "/c" or of none is
        // assigned to "/a".
        const bool adopted =
            !task.project || (*task.project != project &&
                              std::ranges::find(known_folders, *task.project) == known_folders.end());
        if (!adopted) continue;
        auto entry = stamped("assign", task.id);
        entry["project"] = project;
        if (auto appended = append_entry(file, entry); !appended) return std::unexpected(appended.error());
    }
    return read_task_register(file);
}

std::optional<TaskRecord> find_registered_task(const fs::path& file, std::uint64_t id) {
    // The list is a temporary that lives until the loop ends, so the match is moved out of it
    // instead of copied.
    for (auto& task : read_task_register(file))
        if (task.id == id) return std::move(task);
    return std::nullopt;
}

std::optional<std::uint64_t> task_realized_by(const fs::path& file, std::string_view development) {
    const auto tasks = read_task_register(file);
    // Walks from the end, so if several tasks name the same development, the last in the list
    // wins.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
        if (it->realized == development) return it->id;
    return std::nullopt;
}

std::map<std::string, std::uint64_t> thread_task_ids(
    const fs::path& general_list, const std::map<std::string, std::string>& thread_developments,
    const std::vector<std::string>& thread_ids) {
    std::map<std::string, std::uint64_t> out;
    // Without threads the answer is known, and the register is not read.
    if (thread_ids.empty()) return out;
    std::map<std::string, std::uint64_t, std::less<>> realised;
    // One pass serves all the threads instead of a task_realized_by call for each. A later task
    // overwrites an earlier one with the same development, so both functions pick the same task:
    // if 3 and 7 name it, 7 is kept.
    for (const auto& task : read_task_register(general_list))
        if (task.realized) realised[*task.realized] = task.id;
    for (const auto& thread : thread_ids) {
        auto development = thread_developments.find(thread);
        // A thread with no development, or one whose development no task realised, is simply
        // absent from the result, so callers must not expect an entry for each id.
        if (development == thread_developments.end()) continue;
        if (auto task = realised.find(development->second); task != realised.end())
            out[thread] = task->second;
    }
    return out;
}

// Turns a store error into a short code and an English sentence for an agent. The sentences are
// built here because the messages of this file's checks are in Spanish, so only an io error passes
// its own message on.
AgentFailure describe_task_store_error(const AppError& error) {
    switch (error.kind()) {
        case ErrorKind::no_home_dir:
            return {"store_unavailable",
                    "the home folder could not be resolved, so the task list has no path"};
        case ErrorKind::task_text_invalid:
            return {"invalid_title", "title must be at most " + std::to_string(kTaskTextMax) + " characters"};
        case ErrorKind::task_description_invalid:
            return {"invalid_description",
                    "description must be at most " + std::to_string(kTaskDescriptionMax) + " characters"};
        case ErrorKind::io_error: {
            std::string cause = error.message();
            // The prefix is exactly 10 characters long; it is dropped because the sentence below
            // already says that reading or writing failed.
            if (cause.starts_with("io error: ")) cause.erase(0, 10);
            return {"store_unavailable", "the task list could not be read or written: " + cause};
        }
        // Kinds without a case of their own get a general sentence that leaves out the cause.
        default:
            return {"store_unavailable", "the task list is not available right now"};
    }
}

}  // namespace tarnwick::tasks
