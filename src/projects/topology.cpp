/*
 * Reads and rewrites the residence a repository declares in its topology file, and finds the root
 * that holds a governance model. Reading goes from read_topology_text through topology_lines to
 * parse_residence_line, which alone decides whether a line declares a residence, so readers and
 * the writer agree. The writer holds a per-file mutex from the first read to the final read-back
 * and changes only the declaring line or appends one. The mutex table is the only state shared
 * between calls.
 */
#include "projects/topology.h"
#include "core/expected.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

constexpr std::string_view kKey = "residence:";

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The text without its trailing Unicode white space.
std::string_view trim_unicode_end(std::string_view text) {
    // Walks forward and remembers the end of the last unit that is not white space, since a
    // character can take several bytes. Invalid bytes count as text and are kept.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto unit = app::decode_utf8(text.substr(at));
        at += unit.length;
        if (!(unit.valid && app::is_unicode_whitespace(unit.code_point))) end = at;
    }
    return text.substr(0, end);
}

// Cuts the comment first, so that quotes in front of it end up at the edge and can be peeled off:
// ` 'stellwort' # moved` becomes `'stellwort'`, then `stellwort`. The final trim removes blanks
// that stood inside the quotes.
std::string clean_value(std::string_view rest) {
    rest = rest.substr(0, rest.find('#'));
    rest = app::trim_unicode_space(rest);
    while (!rest.empty() && is_quote(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_quote(rest.back())) rest.remove_suffix(1);
    return std::string(app::trim_unicode_space(rest));
}

std::optional<Residence> residence_of(std::string_view text) {
    if (text == "github") return Residence::github;
    if (text == "stellwort") return Residence::stellwort;
    return std::nullopt;
}

fs::path topology_path(const fs::path& root) { return root / kTopologyFile; }

// The file's text, or none when it does not exist.
Expected<std::optional<std::string>, std::string> read_topology_text(const fs::path& file) {
    // The file is <root>/topology.yaml, which the repository supplies.
    auto bytes = app::read_rooted_file(file.parent_path(), file, app::kStoredFileLimits.max_bytes);
    if (!bytes) return std::unexpected(app::file_fault_cause(bytes.error(), file));
    // The first test lets an absent file through as none; only text that exists is checked.
    if (*bytes && !app::is_valid_utf8(**bytes))
        return std::unexpected(std::string("the file is not valid UTF-8"));
    return std::move(*bytes);
}

Topology topology_from_text(const fs::path& root, const std::optional<std::string>& text) {
    Topology topology;
    topology.governance_root = display_text(root);
    topology.path = display_text(topology_path(root));
    if (!text) return topology;
    topology.present = true;
    const auto lines = topology_lines(*text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first declaring line decides. An unknown word is kept in `declared` while
        // `residence` becomes empty, so a caller can show what was written.
        if (auto line = parse_residence_line(i, lines[i])) {
            topology.declared = line->value;
            topology.origin = TopologyOrigin::declared;
            topology.residence = residence_of(line->value);
            break;
        }
    }
    return topology;
}

// Writes of one topology file in this process take turns across read, check and replace.
std::shared_ptr<std::mutex> file_lock(const fs::path& file) {
    static std::mutex table_lock;
    // Weak pointers let a mutex go once no writer holds it; the next call finds the slot expired
    // and makes a new one. A caller must keep the returned pointer for as long as it holds the
    // lock.
    static std::map<std::string, std::weak_ptr<std::mutex>> table;
    std::lock_guard guard(table_lock);
    // The normalised absolute path makes `a/./b` and `a/b` share one mutex.
    auto& slot = table[fs::absolute(file).lexically_normal().string()];
    auto held = slot.lock();
    if (!held) slot = held = std::make_shared<std::mutex>();
    return held;
}

}  // namespace

// The lines are views into the given text, which must outlive them. A final line break adds no
// empty line: `a\nb\n` gives `a` and `b`. A carriage return is dropped only in front of a line
// feed.
std::vector<std::string_view> topology_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<ResidenceLine> parse_residence_line(std::size_t index, std::string_view line) {
    // An indented key belongs to some other block, so only a key in the first column counts.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return std::nullopt;
    line = trim_unicode_end(line);
    if (!line.starts_with(kKey)) return std::nullopt;
    std::string value = clean_value(line.substr(kKey.size()));
    // A key with nothing but blanks, quotes or a comment after it declares nothing.
    if (value.empty()) return std::nullopt;
    return ResidenceLine{index, std::move(value)};
}

Topology default_topology() { return Topology{}; }

Result<Topology> read_project_topology(const fs::path& root) {
    const fs::path file = topology_path(root);
    auto text = read_topology_text(file);
    if (!text) return std::unexpected(errors::topology_unwritable(display_text(file), text.error()));
    return topology_from_text(root, *text);
}

Result<TopologyWrite> write_topology_residence(const fs::path& root, Residence residence) {
    const fs::path file = topology_path(root);
    // Declared before the guard and so destroyed after it: the mutex still exists when the guard
    // unlocks it.
    const auto lock = file_lock(file);
    std::lock_guard guard(*lock);
    auto read = read_topology_text(file);
    if (!read) return std::unexpected(errors::topology_unwritable(display_text(file), read.error()));
    const bool created = !read->has_value();
    // Must stay alive and unchanged while `lines` is in use, because those views point into it.
    const std::string old = read->value_or("");

    const auto lines = topology_lines(old);
    std::vector<std::size_t> declaring;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (parse_residence_line(i, lines[i])) declaring.push_back(i);
    // With two declarations it is unclear which one to replace, so the write is refused before the
    // file is touched.
    if (declaring.size() >= 2)
        return std::unexpected(errors::topology_ambiguous(display_text(file), declaring.size()));

    // One CRLF anywhere selects CRLF for the line breaks written below.
    const std::string ending = old.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string new_line = std::string(kKey) + " " + std::string(to_text(residence));
    std::string text;
    if (declaring.size() == 1) {
        // Joins the lines again with the one declaration swapped. `a: 1\nresidence: github`
        // becomes `a: 1\nresidence: stellwort`, and the check after the loop adds a final break
        // only if the old text had one.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) text += ending;
            text += i == declaring.front() ? std::string_view(new_line) : lines[i];
        }
        if (old.ends_with('\n')) text += ending;
    } else if (old.empty()) {
        text = new_line + "\n";
    } else {
        text = old;
        // Without this break the new key would run on from the last line: `a: 1` has to become `a:
        // 1\nresidence: github\n`.
        if (!old.ends_with('\n')) text += ending;
        text += new_line + ending;
    }
    if (auto saved = app::save_rooted_text_atomic(root, file, text); !saved)
        return std::unexpected(errors::topology_unwritable(display_text(file), saved.error().message()));
    // Reads the file back while the lock is still held, so the answer shows what was stored.
    // read_project_topology must not take this lock itself, since std::mutex is not recursive.
    auto topology = TRY(read_project_topology(root));
    return TopologyWrite{std::move(topology), created};
}

// Stricter than read_project_topology: an unknown word is an error here, not an empty residence. A
// missing file, or one that declares nothing, means github.
Result<Residence> read_topology_residence(const fs::path& root) {
    const fs::path file = topology_path(root);
    auto text = read_topology_text(file);
    if (!text) return std::unexpected(errors::io_error(text.error()));
    if (!*text) return Residence::github;
    const auto lines = topology_lines(**text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto line = parse_residence_line(i, lines[i]);
        if (!line) continue;
        if (auto residence = residence_of(line->value)) return *residence;
        return std::unexpected(errors::io_error(display_text(file) + " declares residence '" + line->value +
                                                "', and the only two are 'github' and 'stellwort'"));
    }
    return Residence::github;
}

// The first root with a model wins, so the order of `roots` matters. Roots that are not folders
// are skipped, but a failed lookup ends the search with its error.
Result<std::optional<fs::path>> find_governance_root(const std::vector<fs::path>& roots,
                                                     const ModelLookup& model_of) {
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        auto model = TRY(model_of(root));
        if (model) return std::optional<fs::path>(root);
    }
    return std::optional<fs::path>{};
}

nlohmann::ordered_json to_json(const Topology& topology) {
    nlohmann::ordered_json out;
    out["governanceRoot"] = topology.governance_root;
    out["path"] = topology.path;
    out["present"] = topology.present;
    // An unset residence is written as null, so the key is present either way.
    out["residence"] = topology.residence ? nlohmann::ordered_json(to_text(*topology.residence)) : nullptr;
    out["origin"] = topology.origin == TopologyOrigin::declared ? "declared" : "default";
    out["declared"] = topology.declared ? nlohmann::ordered_json(*topology.declared) : nullptr;
    return out;
}

nlohmann::ordered_json to_json(const TopologyWrite& change) {
    nlohmann::ordered_json out;
    out["topology"] = to_json(change.topology);
    out["created"] = change.created;
    return out;
}

}  // namespace tarnwick::projects
