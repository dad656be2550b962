/*
 * Keeps tasks as an append-only log of JSON lines and rebuilds the list by replaying that log from
 * its first line. Writers make a line with entry_line and add it with append_jsonl_line;
 * read_task_register loads a file and replay_task_register parses and applies its lines in order.
 * A task's id is the number of the line that added it, so lines must not be removed, reordered or
 * inserted, or later entries would point at other tasks. No list is cached between calls. The
 * general list, app.jsonl, keeps project, identifier, realised and resident data that a thread's
 * register drops.
 */
#include "tasks/register.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/folders.h"
#include "core/json_strict.h"
#include "core/utf8.h"

namespace tarnwick::tasks {

namespace {

using nlohmann::json;

// The position in the array is the enumerator's numeric value, in both directions: task_state_text
// indexes with the state, and task_state_named casts the index back, so "implementing" stands for
// value 2. The order here and in the enumeration must change together; kPriorityNames follows the
// same rule.
constexpr std::array<std::string_view, 4> kStateNames = {"pending", "planned", "implementing", "done"};
constexpr std::array<std::string_view, 3> kPriorityNames = {"low", "medium", "high"};
// A register past this size is not folded (it would take the program's memory, not the user's tasks).
constexpr std::uintmax_t kRegisterReadLimit = 256u << 20;

// What one line says, each key as the folding needs it.
struct Entry {
    std::string op;
    std::optional<std::uint64_t> id;
    std::optional<std::string> text, description, by, at, project, development, resident;
    std::optional<std::vector<std::string>> identifiers;
    std::optional<bool> done;
    std::optional<TaskState> state;
    bool priority_present = false;  // a priority that names one, or null
    std::optional<TaskPriority> priority;
};

// One line as an entry; none when it cannot be read (the line is then skipped without a word).
std::optional<Entry> entry_of_line(std::string_view line) {
    auto parsed = app::parse_refusing_duplicates<json>(
        line, [](const app::KeyPlace&, std::string_view) { return true; }, app::kStoredFileLimits, "entry");
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& object = *parsed;
    auto op = object.find("op");
    if (op == object.end() || !op->is_string()) return std::nullopt;
    Entry entry;
    entry.op = op->get<std::string>();
    // False means a wrong type and makes the whole line unreadable. A missing key and a null both
    // answer true and leave the field empty, so later code cannot tell them apart.
    auto text_key = [&](const char* key, std::optional<std::string>& out) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    // These types are checked whatever the op is, so a "drop" line whose "text" is a number is
    // skipped as well.
    if (!text_key("text", entry.text) || !text_key("description", entry.description) ||
        !text_key("by", entry.by) || !text_key("at", entry.at) || !text_key("project", entry.project) ||
        !text_key("development", entry.development) || !text_key("resident", entry.resident))
        return std::nullopt;
    if (auto it = object.find("id"); it != object.end() && !it->is_null()) {
        // A negative or fractional id, such as -1 or 2.0, rejects the line.
        if (!it->is_number_unsigned()) return std::nullopt;
        entry.id = it->get<std::uint64_t>();
    }
    if (auto it = object.find("identifiers"); it != object.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        std::vector<std::string> list;
        for (const auto& item : *it) {
            if (!item.is_string()) return std::nullopt;
            list.push_back(item.get<std::string>());
        }
        // An empty list is kept as a value, because apply_entry takes it as the order to clear the
        // identifiers, while a missing key changes nothing.
        entry.identifiers = std::move(list);
    }
    if (auto it = object.find("done"); it != object.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        entry.done = it->get<bool>();
    }
    if (auto it = object.find("state"); it != object.end()) {
        // Fails for a value that is neither a string nor null. A string that names no state reads
        // as none, so the line survives and the task keeps its state.
        auto state = read_optional_task_state(*it);
        if (!state) return std::nullopt;
        entry.state = *state;
    }
    if (auto it = object.find("priority"); it != object.end()) {
        // Unlike the other keys, an unreadable priority does not reject the line: an "add" with
        // "urgent" still adds its task, without a priority. Null counts as present with no value,
        // which is how a "priority" entry clears one.
        auto priority = read_optional_task_priority(*it);
        entry.priority_present = priority.has_value();
        if (priority) entry.priority = *priority;
    }
    return entry;
}

// The pointer goes into the vector, so it holds only until tasks are next added or erased.
TaskRecord* task_with_id(std::vector<TaskRecord>& tasks, const std::optional<std::uint64_t>& id) {
    if (!id) return nullptr;
    for (auto& task : tasks)
        if (task.id == *id) return &task;
    return nullptr;
}

// Applies one entry to the list built so far. An entry that lacks what its op needs, names a task
// that is not there or has an unknown op changes nothing, so replay goes on.
void apply_entry(std::vector<TaskRecord>& tasks, const Entry& entry, std::uint64_t line) {
    const std::string& op = entry.op;
    if (op == "add") {
        if (!entry.text) return;
        TaskRecord task;
        // An "add" on the third line gets id 3 whatever the first two lines hold. Ids of dropped
        // tasks are not handed out again, since later lines have higher numbers.
        task.id = line;
        task.text = *entry.text;
        task.description = entry.description.value_or("");
        task.by = entry.by.value_or("agent");
        task.at = entry.at.value_or("");
        task.project = entry.project;
        task.priority = entry.priority;
        tasks.push_back(std::move(task));
        return;
    }
    if (op == "drop") {
        if (!entry.id) return;
        std::erase_if(tasks, [&](const TaskRecord& task) { return task.id == *entry.id; });
        return;
    }
    TaskRecord* task = task_with_id(tasks, entry.id);
    if (task == nullptr) return;
    if (op == "edit") {
        if (!entry.text) return;
        task->text = *entry.text;
        // An edit replaces both texts, so one without a description clears the old one.
        task->description = entry.description.value_or("");
    } else if (op == "done") {
        // A missing "done" means true. False goes back to pending, even if the task was planned or
        // implementing before.
        task->state = entry.done.value_or(true) ? TaskState::done : TaskState::pending;
    } else if (op == "state") {
        if (entry.state) task->state = *entry.state;
    } else if (op == "assign") {
        if (entry.project) task->project = entry.project;
    } else if (op == "realized") {
        if (entry.development) task->realized = entry.development;
    } else if (op == "priority") {
        // Tests the flag and not the value, so that null removes the priority while an unreadable
        // one leaves it alone.
        if (entry.priority_present) task->priority = entry.priority;
    } else if (op == "resident") {
        if (entry.resident) task->resident_id = entry.resident;
    } else if (op == "identifiers") {
        if (!entry.identifiers) return;
        if (entry.identifiers->empty()) {
            task->identifiers.reset();
        } else {
            task->identifiers = entry.identifiers;
        }
    }
}

AppError io_error_of(int error) { return errors::io_error(std::strerror(error)); }

}  // namespace

std::string_view task_state_text(TaskState state) { return kStateNames[static_cast<std::size_t>(state)]; }
std::string_view task_priority_text(TaskPriority priority) {
    return kPriorityNames[static_cast<std::size_t>(priority)];
}

static Expected<std::optional<TaskState>, std::string> read_optional_task_state_text(
    const nlohmann::json& value) {
    if (value.is_null()) return std::optional<TaskState>{};
    if (!value.is_string()) return std::unexpected("invalid type: expected a string or null");
    return task_state_named(value.get_ref<const std::string&>());
}

Result<std::optional<TaskState>> read_optional_task_state(const nlohmann::json& value) {
    auto read = read_optional_task_state_text(value);
    if (!read) return std::unexpected(errors::task_record_unreadable(std::move(read).error()));
    return std::move(*read);
}

// Takes "done" and {"done": null} alike as the name done; an object with two members, or with a
// value other than null, has no name.
std::optional<std::string> variant_name(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
    return std::nullopt;
}

// The outer optional is empty for an unreadable value, the inner one for null. Building with
// in_place keeps the two apart: it makes a filled outer optional around an empty inner one.
std::optional<std::optional<TaskPriority>> read_optional_task_priority(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<std::optional<TaskPriority>>(std::in_place);
    auto name = variant_name(value);
    if (!name) return std::nullopt;
    if (auto priority = task_priority_named(*name)) return std::optional<TaskPriority>(*priority);
    return std::nullopt;
}

std::optional<TaskState> task_state_named(std::string_view text) {
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == text) return static_cast<TaskState>(i);
    return std::nullopt;
}

std::optional<TaskPriority> task_priority_named(std::string_view text) {
    for (std::size_t i = 0; i < kPriorityNames.size(); ++i)
        if (kPriorityNames[i] == text) return static_cast<TaskPriority>(i);
    return std::nullopt;
}

// Optional members are left out when empty, not written as null. "done" is derived from the state,
// and "realized" is a bare true that does not reveal the development's id.
nlohmann::ordered_json to_json(const TaskRecord& task) {
    nlohmann::ordered_json out = {{"id", task.id},
                                  {"text", task.text},
                                  {"description", task.description},
                                  {"done", task.state == TaskState::done},
                                  {"state", task_state_text(task.state)},
                                  {"by", task.by},
                                  {"at", task.at}};
    if (task.project) out["project"] = *task.project;
    if (task.priority) out["priority"] = task_priority_text(*task.priority);
    if (task.identifiers) out["identifiers"] = *task.identifiers;
    if (task.realized) out["realized"] = true;
    if (task.resident_id) out["residentId"] = *task.resident_id;
    return out;
}

nlohmann::ordered_json to_json(const TaskView& view) {
    auto out = to_json(view.task);
    if (view.developing) out["developing"] = *view.developing;
    return out;
}

// Starting from array() makes an empty list come out as [] and not null.
nlohmann::ordered_json tasks_json(const std::vector<TaskRecord>& tasks) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& task : tasks) out.push_back(to_json(task));
    return out;
}

Result<fs::path> tasks_dir() {
    auto data = app::ui_state_dir();
    if (!data) return std::unexpected(data.error());
    return *data / "tasks";
}

// The id becomes a file name, so "t1" gives tasks/t1.jsonl and anything that is not a single path
// component is refused. A NUL would end the name early once it reached a system call.
Result<fs::path> task_register_path(std::string_view thread_id) {
    // "app" would name the general list.
    if (!app::is_single_component(thread_id) || thread_id.find('\0') != std::string_view::npos ||
        thread_id == "app")
        return std::unexpected(
            errors::io_error("'" + std::string(thread_id) + "' cannot name a task register"));
    auto folder = tasks_dir();
    if (!folder) return std::unexpected(folder.error());
    return *folder / (std::string(thread_id) + ".jsonl");
}

Result<fs::path> app_task_register_path() {
    auto folder = tasks_dir();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "app.jsonl";
}

// Goes back from file to thread: t1.jsonl gives "t1", while app.jsonl and files with another
// extension give none.
std::optional<std::string> register_thread_id(const fs::path& file) {
    if (file.extension() != ".jsonl" || file.filename() == "app.jsonl") return std::nullopt;
    return file.stem().string();
}

// A missing, oversized or unreadable file gives the same empty list as a register without tasks,
// so callers cannot tell these apart. The UTF-8 check covers the whole content: one invalid byte
// empties the result, not just its own line.
std::vector<TaskRecord> read_task_register(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kRegisterReadLimit) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    const std::string content = std::move(text).str();
    if (!app::is_valid_utf8(content)) return {};
    return replay_task_register(content, file.filename() == "app.jsonl");
}

std::vector<TaskRecord> replay_task_register(std::string_view text, bool general_list) {
    std::vector<TaskRecord> tasks;
    std::uint64_t line_number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // For "a\nb\n" the rest is empty after the second line, so the closing line feed does not
        // count as a third.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // Counts before blank or unreadable lines are skipped, so they use up a number too: an
        // "add" after one blank line has id 2. This keeps ids equal to the line feeds up to the
        // end of the entry.
        ++line_number;
        line = app::trim_unicode_space(line);
        if (line.empty()) continue;
        if (auto entry = entry_of_line(line)) apply_entry(tasks, *entry, line_number);
    }
    if (!general_list) {
        for (auto& task : tasks) {
            task.project.reset();
            task.identifiers.reset();
            task.realized.reset();
            task.resident_id.reset();
        }
    }
    return tasks;
}

// Without indentation the dump is one line, and line feeds inside texts are escaped, which the
// line-based replay depends on.
std::string entry_line(const nlohmann::json& entry) {
    return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Looks at the last byte up to four times, 20 ms apart. A file of 120 bytes that ends in "}" and
// still has 120 after the pause is cut short; if it grew, another writer is at work and the look
// is repeated. A file still growing after the fourth look is reported as not cut.
bool last_line_cut_short(int fd, const fs::path& file) {
    // The caller's descriptor is write-only, so reading the last byte takes a second one.
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return false;
    bool cut = false;
    for (int look = 0; look < 4; ++look) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        char last = '\n';
        if (size <= 0 || ::pread(reader, &last, 1, size - 1) != 1 || last == '\n') {
            cut = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (::lseek(fd, 0, SEEK_END) == size) {
            cut = true;
            break;
        }
    }
    ::close(reader);
    return cut;
}

}  // namespace

// Answers the offset just after the new line. In a file with two complete lines, three line feeds
// lie before that offset, and 3 is the new entry's line number. The line given must not contain a
// line feed itself.
Result<std::uint64_t> append_jsonl_line(const fs::path& file, std::string_view line) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(errors::io_error(ec.message()));
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(io_error_of(errno));
    std::string buffer;
    // A last line cut short by a failed write (or by another hand) would swallow this one. Another
    // writer's line can be seen half-way while it lands: only a last line that stays unfinished
    // for a moment is taken as cut short.
    if (last_line_cut_short(fd, file)) buffer += '\n';
    buffer.append(line);
    buffer += '\n';
    // write may take only part of the buffer, so the loop goes on from what is already written.
    std::size_t written = 0;
    while (written < buffer.size()) {
        const ssize_t n = ::write(fd, buffer.data() + written, buffer.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(io_error_of(error));
        }
        if (n == 0) {
            ::close(fd);
            return std::unexpected(errors::io_error("failed to write whole buffer"));
        }
        written += static_cast<std::size_t>(n);
    }
    // With O_APPEND a write starts at the end of the file and leaves this descriptor just after
    // its own bytes, so lines that others append later do not shift the answer.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const int error = errno;
    ::close(fd);
    if (position < 0) return std::unexpected(io_error_of(error));
    return static_cast<std::uint64_t>(position);
}

// Failures are ignored, a missing file included. Since task_register_path refuses "app", the
// general list cannot be removed this way.
void remove_task_register(std::string_view thread_id) {
    auto file = task_register_path(thread_id);
    if (!file) return;
    std::error_code ec;
    fs::remove(*file, ec);
}

}  // namespace tarnwick::tasks
