/*
 * Builds a picture of the newest run folder under a root and turns it into JSON.
 * read_drovik_run_state takes history, spend and launch facts from state.json, then walks the
 * sorted phase folders and joins each to those facts by iteration, or by role, iteration and
 * attempt together. The tail of a phase's log stands in where state.json has no spend entry, and
 * shows what an unfinished phase last did. No state is kept between calls, and missing or
 * malformed input becomes an absent value rather than an error. run_state_view_json then writes
 * the view, leaving most absent values out.
 */
#include "runs/run_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <tuple>

#include "core/utf8.h"
#include "git/worktree.h"

namespace tarnwick::runs {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The run-folder readers are tolerant: a missing key, another type or an empty text is absent.
std::optional<std::string> text_at(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

// Takes whole numbers of zero or more: 3 is read, while -1, 3.0 and "3" are all absent.
std::optional<std::uint64_t> unsigned_at(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // The unsigned test comes first because is_number_integer is true for unsigned values too; one
    // above the int64 maximum would turn negative in the signed read and be lost.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// Integers count as well as fractions, so a cost written as 2 is read as 2.0.
std::optional<double> number_at(const json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// The pointer leads into `object` and is good only while that value lives unchanged. A key holding
// JSON null gives a non-null pointer, so callers still check the type.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Digits only, after at most one plus sign: "+7" and "007" both give 7, while "", "+", "-1" and
// "1a" give none.
std::optional<std::uint64_t> decimal_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, since unsigned overflow would wrap silently. At
        // 1844674407370955161 a next digit of 5 still fits and reaches the maximum exactly; a 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Accepts null so that the result of member() can be passed straight in. Elements without a
// criterion are skipped; order and duplicates are kept.
std::vector<std::string> blocking_criteria(const json* blocking) {
    std::vector<std::string> out;
    if (blocking == nullptr || !blocking->is_array()) return out;
    for (const auto& element : *blocking)
        if (auto criterion = text_at(element, "criterion")) out.push_back(std::move(*criterion));
    return out;
}

// What state.json records for one iteration. The verdict is given to each phase of that iteration,
// and the blocking criteria decide which reviewer findings are marked as blocking.
struct HistoryEntry {
    std::vector<std::string> blocking;
    std::optional<std::string> verdict;
};

using SpendKey = std::tuple<std::string, std::uint64_t, std::uint64_t>;  // role, iteration, attempt

// The last 256 KiB of a log, and its lines as views into it, the first one dropped: it may be cut.
struct LogTail {
    // `lines` points into this string, so it must stay alive and unchanged while they are read; a
    // copy of the struct would still have views into the original's text.
    std::string text;
    std::vector<std::string_view> lines;
};

// A log that can't be opened or read gives an empty tail, which callers handle just like a log
// with nothing to say.
LogTail tail_lines(const fs::path& log) {
    LogTail tail;
    std::ifstream in(log, std::ios::binary);
    if (!in) return tail;
    in.seekg(0, std::ios::end);
    // After a failed seek tellg answers -1, which this cast makes enormous; the stream check below
    // has to come before the size is used.
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    if (!in) return tail;
    // A 300 KiB log is read from 44 KiB onward. The comparison keeps the unsigned subtraction from
    // wrapping for a shorter log.
    const std::uintmax_t start = size > kPhaseLogTail ? size - kPhaseLogTail : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    // Exactly the measured bytes are wanted: text appended meanwhile is left for the next call,
    // and a log that shrank fails the read and gives an empty tail.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return tail;
    // The cut can fall inside a multi-byte character, so invalid bytes are repaired. This must
    // happen before any view is taken, because the repair builds a new string.
    tail.text = app::is_valid_utf8(bytes) ? std::move(bytes) : app::to_valid_utf8(bytes);
    const std::string_view text = tail.text;
    std::size_t from = 0;
    bool first = true;
    for (;;) {
        std::size_t end = text.find('\n', from);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(from, end - from);
        // A carriage return is dropped only as part of a finished line ending. The piece after the
        // last newline is kept as it stands, and is empty when the log ends in a newline;
        // parse_line turns that away.
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!first) tail.lines.push_back(line);
        first = false;
        if (last) break;
        from = end + 1;
    }
    return tail;
}

std::optional<json> parse_line(std::string_view line) {
    auto trimmed = app::trim_unicode_space(line);
    if (trimmed.empty()) return std::nullopt;
    // With exceptions off, a half-written line comes back as a discarded value and not as a throw.
    json value = json::parse(trimmed, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Squeezes each run of Unicode whitespace to one space and drops it at both ends: "  a\n\n b "
// becomes "a b". A word is added when whitespace follows it, so the last one needs the step after
// the loop.
std::string joined_words(std::string_view text) {
    std::string out;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        // A decoded length of zero still has to move forward by a byte, or the loop would not end.
        const std::size_t length = unit.length == 0 ? 1 : unit.length;
        if (app::is_unicode_whitespace(unit.code_point)) {
            if (!word.empty()) {
                if (!out.empty()) out += ' ';
                out += word;
                word.clear();
            }
        } else {
            word.append(text.substr(at, length));
        }
        at += length;
    }
    if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// What an assistant line's items set, in their order: later items overwrite earlier ones.
void read_assistant(const json& line, std::optional<std::string>& text, std::optional<LastTool>& tool) {
    const json* message = member(line, "message");
    const json* content = message ? member(*message, "content") : nullptr;
    if (content == nullptr || !content->is_array()) return;
    for (const auto& item : *content) {
        auto type = text_at(item, "type");
        // An empty optional is unequal to any text, so an item without a type matches neither
        // branch.
        if (type == "text") {
            if (auto said = text_at(item, "text")) {
                auto words = joined_words(*said);
                // Text made of whitespace alone leaves the earlier text in place. The limit counts
                // code points, not bytes.
                if (!words.empty()) text = clip_chars(words, 400);
            }
        } else if (type == "tool_use") {
            auto name = text_at(item, "name");
            if (!name) continue;
            LastTool last{.name = std::move(*name), .hint = std::nullopt};
            const json* input = member(item, "input");
            // The keys are tried in this order and the first non-empty string wins: an input with
            // command "ls" and description "list files" gives the hint "ls".
            if (input != nullptr && input->is_object())
                for (const char* key : {"file_path", "pattern", "command", "description"})
                    if (auto hint = text_at(*input, key)) {
                        last.hint = clip_chars(*hint, 120);
                        break;
                    }
            // The tool is replaced whole, so a later tool without a hint doesn't inherit the hint
            // of an earlier one.
            tool = std::move(last);
        }
    }
}

std::optional<SpendView> spend_from_lines(const std::vector<std::string_view>& lines) {
    // The last result line wins: read from the end, only lines that can be one.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // A cheap text search spares most lines the JSON parse. The word can also occur inside
        // other lines, so the parsed type is checked as well.
        if (it->find("result") == std::string::npos) continue;
        auto line = parse_line(*it);
        if (!line || text_at(*line, "type") != "result") continue;
        SpendView spend{.cost_usd = number_at(*line, "total_cost_usd"),
                        .duration_ms = unsigned_at(*line, "duration_ms"),
                        .turns = unsigned_at(*line, "num_turns")};
        // A result line with none of the three figures is passed over, and the search goes on to
        // older lines.
        if (spend.any()) return spend;
    }
    return std::nullopt;
}

LiveView live_from_lines(const std::vector<std::string_view>& lines) {
    // Later lines overwrite earlier ones, so the newest line that sets each value is the answer;
    // read backwards and stop once every value is settled.
    LiveView live;
    // Despite its name, this turns true only once both a text and a tool have been found; until
    // then older assistant lines are still read.
    bool text_or_tool_line = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const bool want_subagent = !live.last_subagent;
        const bool want_assistant = !text_or_tool_line;
        if (!live.no_signal && !want_subagent && !want_assistant) break;
        // Until one line has parsed, each is tried, since JSON of any type clears no_signal. After
        // that only lines containing the words for a value still wanted are worth parsing.
        const bool could_matter = live.no_signal ||
                                  (want_subagent && it->find("task_started") != std::string::npos) ||
                                  (want_assistant && it->find("assistant") != std::string::npos);
        if (!could_matter) continue;
        auto line = parse_line(*it);
        if (!line) continue;
        live.no_signal = false;
        auto type = text_at(*line, "type");
        if (want_subagent && type == "system" && text_at(*line, "subtype") == "task_started")
            if (auto description = text_at(*line, "description"))
                live.last_subagent = clip_chars(*description, 400);
        if (type == "assistant") {
            // Within the newest assistant line that sets a value, its own item order decides; an
            // older line only fills what the newer ones left unset.
            std::optional<std::string> text;
            std::optional<LastTool> tool;
            read_assistant(*line, text, tool);
            // Walking backwards, a value already set is the newer one and must stay. If the newest
            // assistant line has only the tool "Read" and an older one has a text and the tool
            // "Edit", the result is the older text with "Read".
            if (!live.last_text && text) live.last_text = std::move(text);
            if (!live.last_tool && tool) live.last_tool = std::move(tool);
            text_or_tool_line = live.last_text && live.last_tool;
        }
    }
    return live;
}

std::optional<std::uint64_t> silent_for(const fs::path& log, std::chrono::system_clock::time_point now) {
    std::error_code ec;
    const auto written = fs::last_write_time(log, ec);
    if (ec) return std::nullopt;
    // The file clock may count from another epoch, so the write time is converted before it is
    // compared with `now`.
    const auto at = std::chrono::file_clock::to_sys(written);
    // A log written after `now` was taken would give a negative span, and the unsigned cast would
    // make it huge; it is reported as unknown instead.
    if (at > now) return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
    return static_cast<std::uint64_t>(ms);
}

// The sum stays absent until a first value arrives, which keeps "nothing known" apart from a true
// total of zero.
void add_to(std::optional<double>& sum, const std::optional<double>& value) {
    if (value) sum = sum.value_or(0.0) + *value;
}
void add_to(std::optional<std::uint64_t>& sum, const std::optional<std::uint64_t>& value) {
    if (!value) return;
    const std::uint64_t base = sum.value_or(0);
    // The sum stops at the maximum instead of wrapping round to a small number.
    sum = base > std::numeric_limits<std::uint64_t>::max() - *value
              ? std::numeric_limits<std::uint64_t>::max()
              : base + *value;
}

std::optional<LaunchView> launch_of(const json* launch) {
    if (launch == nullptr || !launch->is_object()) return std::nullopt;
    LaunchView view;
    if (const json* profile = member(*launch, "profile")) view.profile = text_at(*profile, "id");
    const json* phases = member(*launch, "phases");
    // A non-empty `phases` array takes precedence; when it is missing, empty or of another type,
    // `roles` is used.
    if (phases != nullptr && phases->is_array() && !phases->empty()) {
        for (const auto& entry : *phases)
            if (auto phase = launch_phase_from_entry(entry)) view.phases.push_back(std::move(*phase));
    } else if (const json* roles = member(*launch, "roles"); roles != nullptr && roles->is_array()) {
        // Role entries are not asked for an adapter of their own: the launch's single id and
        // version are given to each.
        const auto adapter = text_at(*launch, "adapter_id");
        const auto version = text_at(*launch, "adapter_version");
        for (const auto& entry : *roles)
            if (auto phase = launch_phase_from_role(entry, adapter, version))
                view.phases.push_back(std::move(*phase));
    }
    // A launch that yields neither a profile nor a usable phase counts as absent, so its key is
    // left out of the JSON altogether.
    if (!view.profile && view.phases.empty()) return std::nullopt;
    return view;
}

ordered_json spend_json(const SpendView& spend) {
    ordered_json out = ordered_json::object();
    if (spend.cost_usd) {
        // JSON has no infinity or NaN, and adding very large costs can overflow to infinity. The
        // key is then kept with null, to differ from a cost that is not known.
        if (std::isfinite(*spend.cost_usd))
            out["costUsd"] = *spend.cost_usd;
        else
            out["costUsd"] = nullptr;
    }
    if (spend.duration_ms) out["durationMs"] = *spend.duration_ms;
    if (spend.turns) out["turns"] = *spend.turns;
    return out;
}

// An absent value leaves its key out rather than writing null. Keys appear in the order of the
// calls, as ordered_json keeps insertion order.
template <class T>
void put(ordered_json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

}  // namespace

// Reads "3-reviewer" as iteration 3, attempt 0, and "3-reviewer.2" as attempt 2. Other roles, a
// missing number and a bare trailing dot are refused.
std::optional<PhaseFolder> parse_phase_folder_name(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto iteration = decimal_u64(name.substr(0, dash));
    if (!iteration) return std::nullopt;
    std::string_view rest = name.substr(dash + 1);
    std::uint64_t attempt = 0;
    if (const auto dot = rest.find('.'); dot != std::string_view::npos) {
        // Everything after the first dot must be one number, so "1-developer.2.3" is refused.
        auto parsed = decimal_u64(rest.substr(dot + 1));
        if (!parsed) return std::nullopt;
        attempt = *parsed;
        rest = rest.substr(0, dot);
    }
    if (rest != "reviewer" && rest != "architect" && rest != "developer") return std::nullopt;
    // The name is kept as found because it is used to build the folder's path; "03-reviewer" could
    // not be rebuilt from iteration 3.
    return PhaseFolder{
        .name = std::string(name), .role = std::string(rest), .iteration = *iteration, .attempt = attempt};
}

std::vector<PhaseFolder> list_phase_folders(const fs::path& run_folder) {
    std::vector<PhaseFolder> out;
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing. An error partway
    // ends the walk with the folders found so far.
    for (fs::directory_iterator it(run_folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one entry that can't be examined is skipped without
        // ending the whole walk.
        std::error_code kind;
        if (!fs::is_directory(it->path(), kind)) continue;
        if (auto folder = parse_phase_folder_name(it->path().filename().string()))
            out.push_back(std::move(*folder));
    }
    // Directory order is unspecified. Comparing numbers puts iteration 10 after 2, which sorting
    // by name would not; the name only settles ties, such as 1-architect before 1-developer.
    std::sort(out.begin(), out.end(), [](const PhaseFolder& a, const PhaseFolder& b) {
        return std::tie(a.iteration, a.attempt, a.name) < std::tie(b.iteration, b.attempt, b.name);
    });
    return out;
}

// A file of exactly `limit` bytes is still read. The size is checked before the buffer is
// allocated, so an oversized file costs no memory.
std::optional<json> read_json_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the file shrank after it was measured, only the bytes received are kept, without the zero
    // padding.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // One more byte than the size said: the file grew while it was read, past what was measured.
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    // Unlike a log tail, invalid text is refused here, not repaired.
    if (!app::is_valid_utf8(bytes)) return std::nullopt;
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string clip_chars(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Reached only while text remains, so text of exactly the limit gets no ellipsis. With a
        // limit of 4, "abcd" stays whole and "abcde" becomes "abcd…", one character over the
        // limit.
        if (count == limit) return std::string(text.substr(0, at)) + "\u2026";
        const auto unit = app::decode_utf8(text.substr(at));
        at += unit.length == 0 ? 1 : unit.length;
        ++count;
    }
    return std::string(text);
}

std::string utc_stamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // Times before the epoch are shown as 1970-01-01T00:00:00Z.
    if (at < system_clock::time_point{}) at = system_clock::time_point{};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    // Fractions of a second are cut off, not rounded: 12:00:00.999 is written as 12:00:00.
    const hh_mm_ss time{floor<seconds>(at - day)};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buffer;
}

// Only the phase name is required; an entry without it is dropped, while the other fields may each
// be absent.
std::optional<LaunchPhase> launch_phase_from_entry(const json& entry) {
    auto phase = text_at(entry, "phase");
    if (!phase) return std::nullopt;
    return LaunchPhase{.phase = std::move(*phase),
                       .adapter = text_at(entry, "adapter_id"),
                       .adapter_version = text_at(entry, "adapter_version"),
                       .model = text_at(entry, "model"),
                       .measured_model = text_at(entry, "measured_model")};
}

// The adapter comes from the caller, and measured_model is left absent for this form.
std::optional<LaunchPhase> launch_phase_from_role(const json& entry,
                                                  const std::optional<std::string>& adapter,
                                                  const std::optional<std::string>& adapter_version) {
    auto role = text_at(entry, "role");
    if (!role) return std::nullopt;
    return LaunchPhase{.phase = std::move(*role),
                       .adapter = adapter,
                       .adapter_version = adapter_version,
                       .model = text_at(entry, "model"),
                       .measured_model = std::nullopt};
}

std::optional<LaunchPhase> attribution_phase_from_entry(const json& entry) {
    auto phase = text_at(entry, "phase");
    if (!phase) return std::nullopt;
    // Here the adapter is a nested object with id and version, not two flat keys. If it has
    // another type, text_at leaves both absent.
    const json* adapter = member(entry, "adapter");
    return LaunchPhase{.phase = std::move(*phase),
                       .adapter = adapter ? text_at(*adapter, "id") : std::nullopt,
                       .adapter_version = adapter ? text_at(*adapter, "version") : std::nullopt,
                       .model = text_at(entry, "model"),
                       .measured_model = text_at(entry, "measured_model")};
}

ordered_json launch_phase_json(const LaunchPhase& phase) {
    ordered_json out;
    out["phase"] = phase.phase;
    put(out, "adapter", phase.adapter);
    put(out, "adapterVersion", phase.adapter_version);
    put(out, "model", phase.model);
    put(out, "measuredModel", phase.measured_model);
    return out;
}

std::optional<InstructionEntry> read_instruction_entry(const json& value) {
    auto role = text_at(value, "role");
    if (!role) return std::nullopt;
    return InstructionEntry{.role = std::move(*role),
                            .name = text_at(value, "name"),
                            .sha256 = text_at(value, "sha256"),
                            .mechanism = text_at(value, "mechanism")};
}

// Each array element gives one finding, even one that isn't an object, whose fields are then all
// absent. With "C1" blocking, findings for "C1", "C2" and no criterion are marked true, false and
// false.
std::vector<FindingView> read_reviewer_findings(const json& findings,
                                                const std::vector<std::string>& blocking) {
    std::vector<FindingView> out;
    if (!findings.is_array()) return out;
    for (const auto& item : findings) {
        FindingView finding{.blocking = false,
                            .severity = text_at(item, "severity"),
                            .criterion = text_at(item, "criterion"),
                            .file = text_at(item, "file"),
                            .line = unsigned_at(item, "line"),
                            .summary = text_at(item, "summary")};
        if (finding.criterion)
            finding.blocking = std::ranges::find(blocking, *finding.criterion) != blocking.end();
        out.push_back(std::move(finding));
    }
    return out;
}

ordered_json to_json(const FindingView& finding) {
    ordered_json f;
    f["blocking"] = finding.blocking;
    put(f, "severity", finding.severity);
    put(f, "criterion", finding.criterion);
    put(f, "file", finding.file);
    put(f, "line", finding.line);
    put(f, "summary", finding.summary);
    return f;
}

RunStateView read_drovik_run_state(const fs::path& root, std::chrono::system_clock::time_point now) {
    RunStateView view;
    view.read_at = utc_stamp(now);
    const auto run = git::latest_run_dir(root);
    if (!run) return view;
    // Set before state.json is read, so a folder whose state is missing or broken still shows its
    // phases, with spend taken from their logs.
    view.has_dossier = true;

    std::map<std::uint64_t, HistoryEntry> history;
    std::map<SpendKey, SpendView> spend;
    if (auto state = read_json_file(*run / "state.json")) {
        view.shape = text_at(*state, "shape");
        view.ceiling = unsigned_at(*state, "ceiling");
        view.outcome = text_at(*state, "outcome");
        if (const json* entries = member(*state, "history"); entries && entries->is_array())
            for (const auto& entry : *entries) {
                auto iteration = unsigned_at(entry, "iteration");
                if (!iteration) continue;
                // A later entry for the same iteration replaces the earlier one whole.
                history[*iteration] = HistoryEntry{.blocking = blocking_criteria(member(entry, "blocking")),
                                                   .verdict = text_at(entry, "verdict")};
            }
        if (const json* entries = member(*state, "spend"); entries && entries->is_array())
            for (const auto& entry : *entries) {
                auto iteration = unsigned_at(entry, "iteration");
                auto role = text_at(entry, "role");
                if (!iteration || !role) continue;
                // A missing attempt counts as 0, which matches a folder name without a dot suffix.
                // A repeated key replaces the earlier figures and does not add to them.
                spend[{*role, *iteration, unsigned_at(entry, "attempt").value_or(0)}] =
                    SpendView{.cost_usd = number_at(entry, "cost_usd"),
                              .duration_ms = unsigned_at(entry, "duration_ms"),
                              .turns = unsigned_at(entry, "turns")};
            }
        view.launch = launch_of(member(*state, "launch"));
    }

    // Summed over the phase folders found, so a spend entry in state.json without a folder is not
    // counted.
    SpendView total;
    for (auto& folder : list_phase_folders(*run)) {
        const fs::path phase_dir = *run / folder.name;
        RunPhaseView phase;
        phase.dir = folder.name;
        phase.iteration = folder.iteration;
        phase.role = folder.role;
        phase.attempt = folder.attempt;
        // The last branch is the reviewer's, since parse_phase_folder_name lets no fourth role
        // through.
        const char* output = folder.role == "architect"   ? "spec.json"
                             : folder.role == "developer" ? "report.json"
                                                          : "verdict.json";
        std::error_code ec;
        // A phase is live as long as its output file isn't there. No process is consulted, so one
        // cut off before writing its output also reads as live.
        phase.live = !fs::is_regular_file(phase_dir / output, ec);
        // Points into `history`, which is not changed after this loop starts. It stays null when
        // state.json has no entry for the iteration, and findings are then all non-blocking.
        const HistoryEntry* entry = nullptr;
        if (auto it = history.find(folder.iteration); it != history.end()) entry = &it->second;
        if (entry) phase.verdict = entry->verdict;
        if (folder.role == "reviewer")
            if (auto verdict = read_json_file(phase_dir / "verdict.json"))
                if (const json* findings = member(*verdict, "findings"); findings && findings->is_array())
                    phase.findings = read_reviewer_findings(
                        *findings, entry ? entry->blocking : std::vector<std::string>{});
        const fs::path log = phase_dir / "stdout.log";
        // Read once for both spend and live signals; `tail` owns the text behind `lines` and so
        // has to last to the end of this pass.
        const LogTail tail = tail_lines(log);
        const auto& lines = tail.lines;
        std::optional<SpendView> phase_spend;
        // An entry in state.json wins even when it has no figures: the log is then not consulted
        // and the phase shows no spend.
        if (auto it = spend.find({folder.role, folder.iteration, folder.attempt}); it != spend.end())
            phase_spend = it->second;
        else
            phase_spend = spend_from_lines(lines);
        if (phase_spend && phase_spend->any()) {
            add_to(total.cost_usd, phase_spend->cost_usd);
            add_to(total.duration_ms, phase_spend->duration_ms);
            add_to(total.turns, phase_spend->turns);
            phase.spend = phase_spend;
        }
        if (phase.live) {
            LiveView live = live_from_lines(lines);
            live.silent_for_ms = silent_for(log, now);
            // An existing log gives a silence time even when no line parses, so `now` is normally
            // left out only when the log is missing or its write time is unusable and its tail
            // says nothing.
            if (live.silent_for_ms || live.last_tool || live.last_text || live.last_subagent ||
                !live.no_signal)
                phase.now = std::move(live);
        }
        view.phases.push_back(std::move(phase));
    }
    if (total.any()) view.total = total;
    return view;
}

ordered_json run_state_view_json(const RunStateView& view) {
    ordered_json out;
    out["hasDossier"] = view.has_dossier;
    put(out, "shape", view.shape);
    put(out, "ceiling", view.ceiling);
    put(out, "outcome", view.outcome);
    ordered_json phases = ordered_json::array();
    for (const auto& phase : view.phases) {
        ordered_json one;
        one["dir"] = phase.dir;
        one["iteration"] = phase.iteration;
        one["role"] = phase.role;
        one["attempt"] = phase.attempt;
        one["live"] = phase.live;
        put(one, "verdict", phase.verdict);
        if (phase.spend) one["spend"] = spend_json(*phase.spend);
        // Started as an array so that a phase without findings is written as [] and not as null;
        // `phases` is handled the same way.
        ordered_json findings = ordered_json::array();
        for (const auto& finding : phase.findings) findings.push_back(to_json(finding));
        one["findings"] = std::move(findings);
        if (phase.now) {
            ordered_json now = ordered_json::object();
            if (phase.now->last_tool) {
                ordered_json tool;
                tool["name"] = phase.now->last_tool->name;
                put(tool, "hint", phase.now->last_tool->hint);
                now["lastTool"] = std::move(tool);
            }
            put(now, "lastText", phase.now->last_text);
            put(now, "lastSubagent", phase.now->last_subagent);
            put(now, "silentForMs", phase.now->silent_for_ms);
            // Written whenever `now` is, so a reader can tell a log without a parsed line from one
            // that merely lacks a tool or text.
            now["noSignal"] = phase.now->no_signal;
            one["now"] = std::move(now);
        }
        phases.push_back(std::move(one));
    }
    out["phases"] = std::move(phases);
    if (view.total) out["total"] = spend_json(*view.total);
    out["readAt"] = view.read_at;
    if (view.launch) {
        ordered_json launch;
        put(launch, "profile", view.launch->profile);
        // Set even when the launch names only a profile, so `phases` is an array wherever `launch`
        // appears.
        launch["phases"] = ordered_json::array();
        for (const auto& phase : view.launch->phases) launch["phases"].push_back(launch_phase_json(phase));
        out["launch"] = std::move(launch);
    }
    return out;
}

}  // namespace tarnwick::runs
