/*
 * Cuts the engine's text into byte ranges at the headers its answer announces, then picks which
 * ranges to carry within a byte limit. The answer becomes an ordered list of expected headers,
 * those are matched to whole lines, and the matches become units, with a placeholder for each
 * announced block whose header is absent. Both trimmers take the same layout of units, keep the
 * title, and try the measured ones by priority; they differ in how they learn the length. The sums
 * in the fast one mirror the renderer byte for byte, so the two must change together.
 */
#include "chain/context_blocks.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/shared_ops.h"

namespace tarnwick::chain {

namespace {

// Chosen when each left-out unit has a known extent. Its own size counts towards the limit, so
// rewording it can change which blocks fit.
constexpr std::string_view kNotCarriedMeasured =
    "\n## Not carried\n\nThe trimmed context did not fit in 64 KiB. These blocks were left out; read them "
    "where they "
    "live:\n\n";
// Chosen as soon as one left-out unit is not measured.
constexpr std::string_view kNotCarriedUnclear =
    "\n## Not carried\n\nThe trimmed context did not fit in 64 KiB, or some of its blocks could not be told "
    "apart. "
    "These blocks were left out; read them where they live:\n\n";
constexpr std::string_view kDash = " \u2014 ";
// The position here is the group number used throughout: 0 documents, 1 declarations, 2
// vocabulary, 3 reports. Reordering the entries would make the headings disagree with the groups.
constexpr std::array<std::string_view, 4> kSectionHeaders{"## Documents", "## Declarations", "## Vocabulary",
                                                          "## Reports of depends_on"};

// The kind decides what an absent required header means: for a list the whole cut is refused,
// while a document, term or report becomes a placeholder unit and the rest can still be trimmed.
enum class Kind : std::uint8_t { title, section, list, document, term, listed, report };

// One header expected in the text, built from the answer alone before the text is looked at.
struct Announced {
    std::string header;
    Kind kind = Kind::title;
    // An absent block that is not required is skipped without a word; a required one is reported
    // or recorded as missing.
    bool required = false;
    BlockOrigin origin;
    // The size the answer gives. It is used when the header is not found, since a found block is
    // measured from the text.
    std::optional<std::uint64_t> bytes;
    std::uint8_t group = 0;  // list sections
    std::uint8_t priority = 0;
    // True when the header's parenthesised part is not known beforehand, so the line is matched by
    // path and not by its full text.
    bool entries = false;
    std::string entries_path;
    // Zero-based rank among the entries blocks of the same path, used to pick the matching line.
    std::size_t occurrence = 0;
    // How many entries blocks share this path; the text must hold exactly that many such lines, or
    // none.
    std::size_t same_path_count = 0;
};

struct Line {
    std::size_t offset;
    std::string_view text;
};

// Turns "### docs/a.md" into "docs/a.md".
std::string header_name(std::string_view header) {
    while (!header.empty() && header.front() == '#') header.remove_prefix(1);
    return app::trimmed(header);
}

// Only a level-three header is accepted from the answer. With any other, such as "## x", the entry
// is treated as having none and its header is built from path and selector.
bool usable_own_header(const ContextDocumentEntry& entry) {
    return entry.header && entry.header->size() >= 4 && entry.header->starts_with("### ");
}

// The order of the result is the order the headers must have in the text, as locate_headers
// refuses any other. The three lists are dereferenced unchecked, so context_units has to refuse
// absent ones first.
std::vector<Announced> announced_blocks(const ContextAnswerView& answer) {
    const auto& documents = *answer.documents;
    const auto& vocabulary = *answer.vocabulary;
    const auto& dependencies = *answer.dependencies;
    std::vector<Announced> out;
    // The returned reference points into the vector and is good only until the next add, which may
    // reallocate.
    auto add = [&](std::string header, Kind kind, bool required) -> Announced& {
        out.push_back(Announced{});
        out.back().header = std::move(header);
        out.back().kind = kind;
        out.back().required = required;
        return out.back();
    };
    auto& title = add("# Context of " + answer.task_id, Kind::title, true);
    title.priority = 1;
    add("## Task", Kind::section, false);
    add("## Feature", Kind::section, false);
    // A list heading is required exactly when the answer has something to put under it.
    add(std::string(kSectionHeaders[0]), Kind::list, !documents.empty()).group = 0;
    std::unordered_map<std::string, std::size_t> entries_seen;
    for (const auto& entry : documents) {
        // The header built below for such a block ends in an ellipsis; it serves for messages and
        // names, not for matching.
        const bool entries = !usable_own_header(entry) && entry.selector == "entries";
        std::string header;
        if (usable_own_header(entry))
            header = *entry.header;
        else if (entry.selector == "whole")
            header = "### " + entry.path;
        else if (entries)
            header = "### " + entry.path + " (\u2026)";
        else
            header = "### " + entry.path + " " + entry.selector;
        auto& block = add(std::move(header), Kind::document, true);
        block.bytes = entry.bytes;
        // Parts picked by a selector go ahead of whole documents when space is short.
        block.priority = entry.selector == "whole" ? 3 : 2;
        block.origin = OriginDocument{entry.path, entry.selector};
        if (entries) {
            block.entries = true;
            block.entries_path = entry.path;
            // Two entries blocks of one path get occurrence 0 and 1, and both get a
            // same_path_count of 2.
            block.occurrence = entries_seen[entry.path]++;
            // The test has to stay the same as the one for `entries` above: a lower count would
            // let an occurrence point past the lines found.
            block.same_path_count =
                static_cast<std::size_t>(std::ranges::count_if(documents, [&](const auto& other) {
                    return other.path == entry.path && other.selector == "entries" &&
                           !usable_own_header(other);
                }));
        }
    }
    // Not required, because the answer does not list declarations; frames_of finds them in the
    // text itself.
    add(std::string(kSectionHeaders[1]), Kind::list, false).group = 1;
    add(std::string(kSectionHeaders[2]), Kind::list, !vocabulary.empty()).group = 2;
    for (const auto& term : vocabulary) {
        auto& block = add("### " + term, Kind::term, true);
        block.origin = OriginVocabulary{};
        block.priority = 4;
    }
    auto& listed = add("## Listed, not copied", Kind::listed, false);
    listed.origin = OriginListed{};
    listed.priority = 4;
    add(std::string(kSectionHeaders[3]), Kind::list, !dependencies.empty()).group = 3;
    for (const auto& task : dependencies) {
        auto& block = add("### " + task, Kind::report, true);
        block.origin = OriginReport{task};
        block.priority = 2;
    }
    return out;
}

// Offsets refer to the untouched text while the views drop trailing carriage returns, so CRLF
// headers still match and slices keep their bytes. "a\r\nb\n" gives "a" at 0 and "b" at 3, with no
// empty line for the final line feed; empty text gives no lines.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(at, stop - at);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({at, line});
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "### <ID> · <rest>" with ID "CA-…" or "RN-…": the rest, else none.
std::optional<std::string> declaration_where(std::string_view line) {
    // "### CA-12 · model/x.yaml" yields "model/x.yaml". The first separator splits the line, so
    // later ones stay in the result.
    if (!line.starts_with("### ")) return std::nullopt;
    line.remove_prefix(4);
    constexpr std::string_view separator = " \u00B7 ";
    auto at = line.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view id = line.substr(0, at);
    std::string_view rest = line.substr(at + separator.size());
    // A bare "CA-" or "RN-" with nothing after the dash is not an identifier, hence the length
    // test.
    if (!(id.starts_with("CA-") || id.starts_with("RN-")) || id.size() <= 3 || rest.empty())
        return std::nullopt;
    if (!std::ranges::all_of(id, [](char c) { return is_ascii_alnum(c) || c == '-'; })) return std::nullopt;
    return std::string(rest);
}

// For a unit whose end is not recognised the figure runs to the next header found, so it may
// include text of the block that was lost in between.
std::string size_text(const ContextUnit& unit) {
    switch (unit.status) {
        case UnitStatus::measured:
            return std::to_string(unit.end - unit.start) + " bytes";
        case UnitStatus::end_not_recognised:
            return std::to_string(unit.end - unit.start) + " bytes, its end is not recognised";
        case UnitStatus::header_not_found_sized:
            return "its header was not found (" + std::to_string(unit.bytes.value_or(0)) +
                   " bytes announced)";
        case UnitStatus::header_not_found:
            return "its header was not found";
    }
    return {};
}

// The title and the list headings give an empty place. Neither reaches a "Not carried" line: the
// title is kept by both trimmers and the renderer skips headings.
std::string place_text(const BlockOrigin& origin) {
    struct Place {
        std::string operator()(const OriginDocument& o) const {
            if (o.selector == "whole") return "`" + o.path + "` in the governance root";
            return "`" + o.path + "` in the governance root, selector `" + o.selector + "`";
        }
        std::string operator()(const OriginEntries& o) const {
            if (o.detail) return "`" + o.path + "` in the governance root (" + *o.detail + ")";
            return "`" + o.path + "` in the governance root";
        }
        std::string operator()(const OriginDeclaration& o) const {
            return "`" + o.where + "` in the governance root";
        }
        std::string operator()(const OriginVocabulary&) const { return "`model/ontology-domain.yaml`"; }
        std::string operator()(const OriginListed&) const { return "the task's `context_manifest`"; }
        std::string operator()(const OriginReport& o) const {
            return "the latest delivery report of `" + o.task + "` in `work-reports/`";
        }
        std::string operator()(const OriginNone&) const { return {}; }
        std::string operator()(const OriginSection&) const { return {}; }
    };
    return std::visit(Place{}, origin);
}

// A whole document of 120 bytes gives "- `a.md` — 120 bytes — `a.md` in the governance root". The
// fast trimmer takes its line sizes from this function, so the format lives in one place.
std::string not_carried_line(const ContextUnit& unit) {
    return "- `" + unit.name + "`" + std::string(kDash) + size_text(unit) + std::string(kDash) +
           place_text(unit.origin) + "\n";
}

bool ends_with_line_feed(std::string_view text) { return !text.empty() && text.back() == '\n'; }

// The units, the candidate indexes (the title first) and the choice the two trimmers share.
struct Layout {
    std::vector<ContextUnit> units;
    // Indexes into `units`, in text order, with the list headings left out.
    std::vector<std::size_t> candidates;
    std::vector<std::size_t> greedy_order;  // measured candidates after the first, by priority
};

// Both trimmers start here, so they see the same candidates in the same order. An error text from
// the cut is passed on unchanged.
std::variant<Layout, std::string> layout_of(std::string_view text, const ContextAnswerView& answer) {
    auto units = context_units(text, answer);
    if (auto* error = std::get_if<std::string>(&units)) return std::move(*error);
    Layout layout{.units = std::move(std::get<0>(units)), .candidates = {}, .greedy_order = {}};
    for (std::size_t i = 0; i < layout.units.size(); ++i)
        if (!layout.units[i].is_section()) layout.candidates.push_back(i);
    // Starts at 1 because the title is kept without competing. Units with an unknown end or no
    // header are left out of the order, so no trimmer can carry them.
    for (std::size_t k = 1; k < layout.candidates.size(); ++k)
        if (layout.units[layout.candidates[k]].status == UnitStatus::measured)
            layout.greedy_order.push_back(layout.candidates[k]);
    // Stability matters: units of equal priority must stay in text order.
    std::ranges::stable_sort(layout.greedy_order, {},
                             [&](std::size_t i) { return layout.units[i].priority; });
    return layout;
}

// `kept` is indexed by unit, not by candidate, and must have the title set, since the loop below
// starts after it and counts it as carried.
TrimmedContext finish(std::string_view text, const Layout& layout, const std::vector<bool>& kept,
                      std::string_view not_understood) {
    TrimmedContext out;
    out.text = render_trimmed_context(text, layout.units, kept, not_understood);
    for (std::size_t k = 1; k < layout.candidates.size(); ++k) {
        const auto& unit = layout.units[layout.candidates[k]];
        if (kept[layout.candidates[k]]) continue;
        LeftOut left{.name = unit.name, .bytes = std::nullopt, .reason = LeftOutReason::measured};
        switch (unit.status) {
            case UnitStatus::measured:
                left.bytes = unit.end - unit.start;
                break;
            case UnitStatus::end_not_recognised:
                left.bytes = unit.end - unit.start;
                left.reason = LeftOutReason::end_not_recognised;
                break;
            case UnitStatus::header_not_found_sized:
                // A lost unit covers no text, so its size can only be the announced one.
                left.bytes = unit.bytes;
                left.reason = LeftOutReason::header_missing;
                break;
            case UnitStatus::header_not_found:
                left.reason = LeftOutReason::header_missing;
                break;
        }
        out.left_out.push_back(std::move(left));
    }
    out.total = layout.candidates.size();
    out.carried = out.total - out.left_out.size();
    return out;
}

// Where the announced blocks' headers stand: those found, in order, and the required ones missing.
struct FoundHeader {
    std::size_t block, line;
};
// The two lists together cover every announced block except the optional ones that are absent.
struct HeaderPlaces {
    std::vector<FoundHeader> found;
    std::vector<std::pair<std::size_t, std::size_t>> missing;  // (block, blocks found before it)
};

// The headers located; the reason when the file cannot be cut at them.
std::variant<HeaderPlaces, std::string> locate_headers(const std::vector<Announced>& blocks,
                                                       const std::vector<Line>& lines) {
    // Headers are found by their whole line; entries blocks by their path's prefix.
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_text;
    // Kept apart so that entries blocks search these lines alone.
    std::vector<std::size_t> level_three;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The keys are views into the text. Any line starting with "#" counts, also one inside a
        // copied document, so a body that repeats an announced header makes it ambiguous.
        if (!lines[i].text.starts_with('#')) continue;
        by_text[lines[i].text].push_back(i);
        if (lines[i].text.starts_with("### ")) level_three.push_back(i);
    }
    std::unordered_map<std::string, std::vector<std::size_t>> entries_lines;
    // Scans once for each path and remembers the lines. The reference stays valid when other paths
    // are added, as an unordered_map does not move its elements.
    auto entries_of = [&](const std::string& path) -> const std::vector<std::size_t>& {
        auto [it, fresh] = entries_lines.try_emplace(path);
        if (fresh) {
            // The " (" after the path keeps "a.md" from matching "a.md.old (x)".
            const std::string prefix = "### " + path + " (";
            for (auto i : level_three)
                if (lines[i].text.starts_with(prefix) && lines[i].text.ends_with(")"))
                    it->second.push_back(i);
        }
        return it->second;
    };

    HeaderPlaces places;
    auto& found = places.found;
    auto& missing = places.missing;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto& block = blocks[b];
        std::optional<std::size_t> match;
        if (block.entries) {
            const auto& all = entries_of(block.entries_path);
            // With two blocks announced, two lines pair up in order and no line makes both blocks
            // missing. Three lines or one are refused, since nothing tells which line belongs to
            // which block.
            if (all.size() > block.same_path_count)
                return "the header `" + block.header + "` appears more than once as a line (" +
                       std::to_string(all.size()) + " of the " + std::to_string(block.same_path_count) +
                       " the engine announced)";
            if (!all.empty() && all.size() < block.same_path_count)
                return "the header `" + block.header + "` appears " + std::to_string(all.size()) +
                       " times as a line, fewer than the " + std::to_string(block.same_path_count) +
                       " the engine announced";
            if (!all.empty()) match = all[block.occurrence];
        } else if (auto it = by_text.find(block.header); it != by_text.end()) {
            if (it->second.size() > 1)
                return "the header `" + block.header + "` appears more than once as a line";
            match = it->second.front();
        }
        if (match) {
            // Lines must strictly increase. Equality is refused as well: a term announced twice
            // but written once would otherwise give two blocks the same line.
            if (!found.empty() && found.back().line >= *match)
                return "the header `" + block.header + "` is out of order";
            found.push_back({b, *match});
            continue;
        }
        if (!block.required) continue;
        // Without its heading a group has no start, so its blocks could not be assigned to it.
        if (block.kind == Kind::list) return "the header `" + block.header + "` is missing";
        // Stores how many headers were found so far, which ties the missing block to the found one
        // just before it: a count of 4 points at position 3.
        missing.emplace_back(b, found.size());
    }
    return places;
}

// A block's header, or a declaration inside a first-group list, where a unit starts.
struct UnitFrame {
    std::optional<std::size_t> block;  // none: a declaration
    std::size_t line;
    // Index in the found headers; a declaration takes that of the list it stands in.
    std::size_t position;
    std::string where;
};

// Frames come out in text order, which context_units needs, as each unit ends where the next frame
// starts. Declarations are looked for between the declarations heading and the next found header.
std::vector<UnitFrame> frames_of(const std::vector<Announced>& blocks, const std::vector<FoundHeader>& found,
                                 const std::vector<Line>& lines) {
    std::vector<UnitFrame> frames;
    for (std::size_t p = 0; p < found.size(); ++p) {
        frames.push_back({found[p].block, found[p].line, p, {}});
        const auto& block = blocks[found[p].block];
        if (block.kind != Kind::list || block.group != 1) continue;
        const std::size_t stop = p + 1 < found.size() ? found[p + 1].line : lines.size();
        for (std::size_t i = found[p].line + 1; i < stop; ++i)
            if (auto where = declaration_where(lines[i].text))
                frames.push_back({std::nullopt, i, p, std::move(*where)});
    }
    return frames;
}

// An entries block's detail: what its header line holds in the parentheses after its path.
std::optional<std::string> entries_detail(const Announced& block, std::string_view line) {
    // "### a.md (x, y)" gives "x, y"; the last byte is cut off as the closing parenthesis.
    const std::string prefix = "### " + block.entries_path + " (";
    if (line.starts_with(prefix) && line.ends_with(")") && line.size() >= prefix.size() + 1)
        return std::string(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    return std::nullopt;
}

// The unit of an announced block whose header is missing, placed at the end of the one before it.
ContextUnit lost_unit(const Announced& gone, const ContextUnit& before) {
    // An empty range that holds the block's place in the order. It takes the group of the unit
    // before it, so a list whose blocks are all lost still counts as holding something, and its
    // status keeps it from being carried.
    ContextUnit lost;
    lost.status = gone.bytes ? UnitStatus::header_not_found_sized : UnitStatus::header_not_found;
    lost.bytes = gone.bytes;
    lost.name = header_name(gone.header);
    lost.origin = gone.entries ? BlockOrigin(OriginEntries{std::nullopt, gone.entries_path}) : gone.origin;
    lost.group = before.group;
    lost.start = lost.end = before.end;
    lost.priority = 4;
    return lost;
}

}  // namespace

std::variant<std::vector<ContextUnit>, std::string> context_units(std::string_view text,
                                                                  const ContextAnswerView& answer) {
    {
        // Every absent list is gathered first, so one message names them all.
        std::vector<std::string> absent;
        if (!answer.documents) absent.emplace_back("documents");
        if (!answer.vocabulary) absent.emplace_back("vocabulary");
        if (!answer.dependencies) absent.emplace_back("dependencies");
        if (!absent.empty())
            return "the engine's answer does not carry " + app::joined(absent, ", ") + " as a list";
    }
    const auto blocks = announced_blocks(answer);
    const auto lines = split_lines(text);
    // This also guarantees that the first unit is the title and starts at byte 0, which the
    // trimmers rely on when they keep the first candidate.
    if (lines.empty() || lines.front().text != blocks.front().header)
        return "the file does not start with `" + blocks.front().header + "`";

    auto located = locate_headers(blocks, lines);
    if (auto* reason = std::get_if<std::string>(&located)) return std::move(*reason);
    const auto& [found, missing] = std::get<HeaderPlaces>(located);
    const std::vector<UnitFrame> frames = frames_of(blocks, found, lines);

    std::vector<ContextUnit> units;
    // The list currently open; units that follow a heading take its number until another heading
    // or the "Listed" block changes it.
    std::optional<std::uint8_t> group;
    // Missing blocks are stored in block order with counts that do not fall, so one forward cursor
    // is enough.
    std::size_t next_missing = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& frame = frames[f];
        const std::size_t start = lines[frame.line].offset;
        const std::size_t end = f + 1 < frames.size() ? lines[frames[f + 1].line].offset : text.size();
        std::vector<std::size_t> after;
        if (frame.block) {
            // A block missing after n found headers belongs to the frame at position n - 1, hence
            // the + 1.
            while (next_missing < missing.size() && missing[next_missing].second == frame.position + 1)
                after.push_back(missing[next_missing++].first);
        }
        ContextUnit unit;
        unit.name = header_name(lines[frame.line].text);
        unit.start = start;
        unit.end = end;
        if (!frame.block) {
            unit.origin = OriginDeclaration{frame.where};
            unit.group = group;
            unit.priority = 2;
            units.push_back(std::move(unit));
            continue;
        }
        const auto& block = blocks[*frame.block];
        // The title goes into every result, together with the sections joined to it, so its end
        // has to be certain.
        if ((block.kind == Kind::title || block.kind == Kind::section) && !after.empty())
            return "the frame has no end: the header `" + blocks[after.front()].header + "` is missing";
        switch (block.kind) {
            case Kind::title:
                unit.origin = OriginNone{};
                unit.priority = 1;
                break;
            case Kind::section:
                // A section makes no unit of its own: the one before it is stretched over it. "##
                // Task" and "## Feature" are thus carried with the title and weigh on the limit
                // from the start.
                if (!units.empty()) units.back().end = end;
                continue;
            case Kind::list:
                group = block.group;
                unit.origin = OriginSection{};
                unit.group = block.group;
                unit.priority = 0;
                if (!after.empty()) {
                    // The text below the heading may belong to the lost block, so the heading
                    // shrinks to its own line. The bytes up to the next frame are then in no unit,
                    // and blank_after puts back the blank line the cut took away.
                    unit.end = frame.line + 1 < lines.size() ? lines[frame.line + 1].offset : text.size();
                    unit.blank_after = true;
                }
                break;
            default:
                // This block stands outside the lists, so carrying it must not bring a list
                // heading along.
                if (block.kind == Kind::listed) group.reset();
                // A missing block right after this one means its text may run on into the lost
                // one, so the range is not trusted for carrying.
                unit.status = after.empty() ? UnitStatus::measured : UnitStatus::end_not_recognised;
                unit.group = group;
                unit.priority = block.priority;
                unit.origin = block.origin;
                if (block.entries)
                    unit.origin =
                        OriginEntries{entries_detail(block, lines[frame.line].text), block.entries_path};
                break;
        }
        units.push_back(std::move(unit));
        // Each placeholder is built from the unit just before it, so several in a row share one
        // end offset and one group.
        for (auto b : after) units.push_back(lost_unit(blocks[b], units.back()));
    }
    // Missing blocks after the last frame belong to it; they were all placed above.
    for (const auto& unit : units) {
        if (!unit.is_section()) continue;
        // Lost units count here. The error comes when a heading stands over nothing, such as "##
        // Vocabulary" in the text while the answer's vocabulary is empty.
        const bool holds = std::ranges::any_of(units, [&](const ContextUnit& other) {
            return !other.is_section() && other.group == unit.group;
        });
        if (!holds)
            return "`" + std::string(kSectionHeaders[*unit.group]) + "` holds no block the engine announced";
    }
    return units;
}

// `kept` needs one element for each unit. Values set for headings are ignored, as a heading
// follows from its group's first kept unit.
std::string render_trimmed_context(std::string_view text, const std::vector<ContextUnit>& units,
                                   const std::vector<bool>& kept, std::string_view not_understood) {
    std::string out;
    std::array<std::optional<std::size_t>, 4> headings;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i].is_section() && units[i].group) headings[*units[i].group] = i;
    std::array<bool, 4> written{};
    std::vector<const ContextUnit*> not_carried;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto& unit = units[i];
        if (unit.is_section()) continue;
        if (!kept[i]) {
            not_carried.push_back(&unit);
            continue;
        }
        // Writing the heading this late means a list with nothing kept leaves no empty heading
        // behind.
        if (unit.group && !written[*unit.group] && headings[*unit.group]) {
            const auto& heading = units[*headings[*unit.group]];
            out.append(text.substr(heading.start, heading.end - heading.start));
            if (heading.blank_after) out += '\n';
            written[*unit.group] = true;
        }
        out.append(text.substr(unit.start, unit.end - unit.start));
    }
    if (!not_understood.empty()) {
        // Ends an unfinished last line first; the next line feed then makes a blank line.
        if (!ends_with_line_feed(out)) out += '\n';
        out += '\n';
        out.append(not_understood);
    }
    if (!not_carried.empty()) {
        // One line feed is enough here, because both intro texts start with a blank line of their
        // own.
        if (!ends_with_line_feed(out)) out += '\n';
        const bool all_measured = std::ranges::all_of(
            not_carried, [](const ContextUnit* unit) { return unit->status == UnitStatus::measured; });
        out.append(all_measured ? kNotCarriedMeasured : kNotCarriedUnclear);
        for (const auto* unit : not_carried) out += not_carried_line(*unit);
    }
    return out;
}

// The limit is in bytes and inclusive. The sums begin with the title kept and every other
// candidate on the "Not carried" list, then are adjusted as units are taken.
TrimOutcome trim_context_blocks(std::string_view text, const ContextAnswerView& answer,
                                std::string_view not_understood, std::size_t limit) {
    auto laid = layout_of(text, answer);
    if (auto* error = std::get_if<std::string>(&laid)) return std::move(*error);
    const auto& layout = std::get<Layout>(laid);
    const auto& units = layout.units;

    // What the render adds up to, kept as sums so that a candidate costs a few additions.
    std::array<std::size_t, 4> heading_bytes{};
    for (const auto& unit : units)
        if (unit.is_section() && unit.group)
            heading_bytes[*unit.group] = unit.end - unit.start + (unit.blank_after ? 1 : 0);
    // Indexed by unit like `kept`; headings and the title stay at 0.
    std::vector<std::size_t> line_bytes(units.size(), 0);
    std::size_t listed_bytes = 0, listed = 0, unclear = 0;
    for (std::size_t k = 1; k < layout.candidates.size(); ++k) {
        const auto i = layout.candidates[k];
        line_bytes[i] = not_carried_line(units[i]).size();
        listed_bytes += line_bytes[i];
        ++listed;
        // Such units are never kept, so this count holds for the whole run and the choice of intro
        // text in `length` cannot change midway.
        if (units[i].status != UnitStatus::measured) ++unclear;
    }
    std::array<std::size_t, 4> kept_in_group{};
    const auto first = layout.candidates.front();
    std::size_t kept_bytes = units[first].end - units[first].start;
    std::size_t last_kept = first;
    if (units[first].group) {
        kept_bytes += heading_bytes[*units[first].group];
        ++kept_in_group[*units[first].group];
    }
    // Follows render_trimmed_context step by step, including the line feeds it adds. A body of
    // 1000 bytes ending in a line feed plus a 40-byte Not understood text gives 1000 + 0 + 1 + 40
    // = 1041; if that text lacks a final line feed, the list costs one byte more.
    auto length = [&](std::size_t body, std::size_t last, std::size_t listed_now,
                      std::size_t listed_now_bytes) {
        std::size_t total = body;
        // Whether a line feed is added depends on the last kept unit in the text. The title and
        // measured units are not empty, so there is a byte before `end`.
        bool line_feed = text[units[last].end - 1] == '\n';
        if (!not_understood.empty()) {
            total += (line_feed ? 0 : 1) + 1 + not_understood.size();
            line_feed = not_understood.back() == '\n';
        }
        if (listed_now > 0)
            total += (line_feed ? 0 : 1) + (unclear > 0 ? kNotCarriedUnclear : kNotCarriedMeasured).size() +
                     listed_now_bytes;
        return total;
    };
    if (length(kept_bytes, last_kept, listed, listed_bytes) > limit) return DoesNotFit{};

    std::vector<bool> kept(units.size(), false);
    kept[first] = true;
    // A unit that does not fit is passed over and the search goes on: with 500 bytes free, one
    // adding 600 is skipped and a later one adding 300 still goes in.
    for (auto i : layout.greedy_order) {
        const auto& unit = units[i];
        std::size_t body = kept_bytes + (unit.end - unit.start);
        // The heading is charged to the first unit kept in its group; later ones come without that
        // cost.
        if (unit.group && kept_in_group[*unit.group] == 0) body += heading_bytes[*unit.group];
        // Units are tried by priority but written in text order, so the body's last unit is the
        // one with the highest index, not the latest taken.
        const std::size_t last = std::max(last_kept, i);
        // Carrying a unit also removes its line from the list, and removing the last line drops
        // the intro as well, so the total can even shrink.
        if (length(body, last, listed - 1, listed_bytes - line_bytes[i]) > limit) continue;
        kept[i] = true;
        kept_bytes = body;
        last_kept = last;
        if (unit.group) ++kept_in_group[*unit.group];
        --listed;
        listed_bytes -= line_bytes[i];
    }
    return finish(text, layout, kept, not_understood);
}

// Uses the same order, the same inclusive limit and the same finish as the fast form, so equal
// input must give equal results. It renders once for each candidate, which makes its cost grow
// with both the text and the number of blocks.
TrimOutcome trim_context_blocks_by_rendering(std::string_view text, const ContextAnswerView& answer,
                                             std::string_view not_understood, std::size_t limit) {
    auto laid = layout_of(text, answer);
    if (auto* error = std::get_if<std::string>(&laid)) return std::move(*error);
    const auto& layout = std::get<Layout>(laid);
    std::vector<bool> kept(layout.units.size(), false);
    kept[layout.candidates.front()] = true;
    if (render_trimmed_context(text, layout.units, kept, not_understood).size() > limit) return DoesNotFit{};
    for (auto i : layout.greedy_order) {
        // Marked on trial and taken back if the result is too long, so the next candidate is
        // measured against accepted units alone.
        kept[i] = true;
        if (render_trimmed_context(text, layout.units, kept, not_understood).size() > limit) kept[i] = false;
    }
    return finish(text, layout, kept, not_understood);
}

}  // namespace tarnwick::chain
