/*
 * Finds out how a prompt the user submitted was worded by the agent, by following the JSON-lines
 * file the agent appends to. A watch per thread holds the file's path, the offset read so far and
 * the texts declared as typed by the workbench; arming copies shared handles to these, so the wait
 * runs without the class's lock and outlives an unwatch. The wait polls from where the last one
 * stopped, passes over declared texts, and falls back to the typed text at its deadline.
 */
#include "sessions/prompt_reports.h"

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "core/utf8.h"

namespace tarnwick::sessions {

namespace {
// 1 MiB (1,048,576 bytes): the most one pass reads, and also the size limit for parsing a single
// line.
constexpr std::uint64_t kPassLimit = 1 << 20;
constexpr auto kDeclaredLife = std::chrono::seconds(30);

std::uint64_t file_length(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A file that does not exist yet counts as empty, so when the agent creates it later it is
    // read from its first byte.
    return ec ? 0 : size;
}

bool declared_recently(const std::chrono::steady_clock::time_point when,
                       std::chrono::steady_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - when) < kDeclaredLife;
}
}  // namespace

std::optional<fs::path> join_relative_inside(const fs::path& root, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
    fs::path out = root;
    bool named = false;
    // Runs one step past the end so the last component is handled like the others. "./a//b" gives
    // root/a/b, while "a/../b" is refused at its second component. Both slashes separate.
    for (std::size_t start = 0, i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != '/' && relative[i] != '\\') continue;
        const std::string_view part = relative.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        out /= std::string(part);
        named = true;
    }
    if (!named) return std::nullopt;
    return out;
}

// Declared texts and reported prompts both pass through here before they are compared, so a
// difference in line ends or outer space does not hide a match: "a\r\nb\rc " becomes "a\nb\nc".
std::string normalize_prompt_text(std::string_view text) {
    std::string_view trimmed = app::trim_unicode_space(text);
    std::string out;
    out.reserve(trimmed.size());
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\r') {
            out += '\n';
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
        } else {
            out += trimmed[i];
        }
    }
    return out;
}

void PromptReports::watch(std::string_view thread_id, const profiles::AgentProfile& profile,
                          const fs::path& root) {
    std::lock_guard lock(mutex_);
    // The old watch goes first, so a profile without a usable prompt file leaves none behind. A
    // new watch starts with its own offset and no declared texts; a wait armed earlier keeps the
    // old ones.
    watches_.erase(std::string(thread_id));
    if (!profile.prompt_file) return;
    auto path = join_relative_inside(root, *profile.prompt_file);
    if (!path) return;
    watches_.emplace(std::string(thread_id), Watch{.path = *path});
}

void PromptReports::unwatch(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    watches_.erase(std::string(thread_id));
}

std::optional<ArmedReport> PromptReports::arm(std::string_view thread_id) {
    std::lock_guard lock(mutex_);
    auto found = watches_.find(thread_id);
    if (found == watches_.end()) return std::nullopt;
    // The length is taken now, and whatever the file already holds is skipped by the wait. Arming
    // therefore has to come before the prompt is sent: a report written earlier than this would be
    // passed over.
    return ArmedReport{found->second.path, found->second.offset, found->second.declared,
                       file_length(found->second.path)};
}

void PromptReports::declare(std::string_view thread_id, std::string_view text) {
    std::shared_ptr<DeclaredTexts> declared;
    {
        std::lock_guard lock(mutex_);
        auto found = watches_.find(thread_id);
        if (found == watches_.end()) return;
        // The shared list is taken out under the class's lock and changed under its own, so the
        // two are not held together.
        declared = found->second.declared;
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(declared->mutex);
    // Expired texts are removed on each declaration, which keeps the list from growing with the
    // session.
    std::erase_if(declared->texts, [&](const auto& entry) { return !declared_recently(entry.second, now); });
    declared->texts.emplace_back(normalize_prompt_text(text), now);
}

std::pair<std::string, EntrySource> wait_for_prompt_report(const ArmedReport& armed, std::string typed,
                                                           std::chrono::milliseconds limit) {
    // Held for the whole wait, so waits on the same watch take turns and one report answers one
    // prompt. The limit starts counting only once the turn has come.
    std::lock_guard offset_lock(armed.offset->mutex);
    // With 100 bytes at arming and an earlier wait that stopped at 140, reading starts at 140.
    std::uint64_t start = std::max(armed.length_at_arming, armed.offset->offset);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // A file shorter than the position was cut or replaced, so it is read again from the
        // beginning.
        if (file_length(armed.path) < start) start = 0;
        std::ifstream in(armed.path, std::ios::binary);
        if (in && in.seekg(static_cast<std::streamoff>(start))) {
            std::string chunk(kPassLimit, '\0');
            in.read(chunk.data(), static_cast<std::streamsize>(kPassLimit));
            chunk.resize(static_cast<std::size_t>(in.gcount()));
            const auto last_feed = chunk.rfind('\n');
            if (last_feed == std::string::npos) {
                // A line still being written leaves start alone and is read again in the next
                // pass. Only when a full chunk has no line feed is it skipped, or the wait would
                // read the same bytes forever.
                if (chunk.size() == kPassLimit) start += kPassLimit;
            } else {
                std::size_t line_start = 0;
                while (line_start <= last_feed) {
                    const auto end = chunk.find('\n', line_start);
                    // start does not move inside this loop, so this is a position in the file:
                    // start 100 and a line feed at 39 give 140.
                    const std::uint64_t after = start + end + 1;
                    std::string line =
                        app::to_valid_utf8(std::string_view(chunk).substr(line_start, end - line_start));
                    line_start = end + 1;
                    std::string_view view = app::trim_unicode_space(line);
                    while (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
                    auto value = app::parse_json_bounded<nlohmann::json>(view, {.max_bytes = kPassLimit},
                                                                         "a prompt report line");
                    // Lines that do not parse, or carry no string "prompt", are passed over and do
                    // not end the wait.
                    if (!value || !value->is_object()) continue;
                    const auto member = value->find("prompt");
                    if (member == value->end() || !member->is_string()) continue;
                    std::string prompt = member->get<std::string>();
                    bool workbench_typed = false;
                    {
                        std::lock_guard declared_lock(armed.declared->mutex);
                        const auto now = std::chrono::steady_clock::now();
                        const std::string normal = normalize_prompt_text(prompt);
                        for (const auto& [text, when] : armed.declared->texts)
                            if (declared_recently(when, now) && text == normal) workbench_typed = true;
                    }
                    if (workbench_typed) continue;
                    // Stops right after the line taken; later lines in the same chunk are left for
                    // the next wait.
                    armed.offset->offset = after;
                    return {std::move(prompt), EntrySource::declared};
                }
                start += last_feed + 1;
            }
        }
        // Whole lines passed over are not read again, by this wait or the next. The deadline is
        // tested after the read, so even a limit of zero looks at the file once.
        armed.offset->offset = start;
        armed.offset->passes.fetch_add(1);
        if (std::chrono::steady_clock::now() >= deadline)
            return {std::move(typed), EntrySource::reconstructed};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tarnwick::sessions
