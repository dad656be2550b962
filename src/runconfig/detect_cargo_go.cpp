// Cargo packages and their binaries, and Go modules with their main packages, read from the
// manifests and the source folders alone (neither tool is asked).
#include <algorithm>
#include <unordered_set>

#include "core/utf8.h"
#include "runconfig/detect_parts.h"

namespace tarnwick::runconfig::detect {

namespace {

// Keeps the parsed manifest beside the name and folder, so listing the binaries needs no second
// read of it.
struct CargoPackage {
    std::string name;
    fs::path folder;
    Json manifest;
};

// Collects names in a fixed order: the manifest's declared binaries, then the package name for
// src/main.rs, then what src/bin holds. Later repeats are dropped, so a binary both declared as
// "tool" and found as src/bin/tool.rs appears once, in its declared place.
std::vector<std::string> cargo_binaries(const CargoPackage& package) {
    std::vector<std::string> names;
    std::unordered_set<std::string> declared_paths;
    const auto& table = json_member(package.manifest, "package");
    const auto& autobins_value = json_member(table, "autobins");
    // Cargo looks for binaries by itself unless told not to, so a missing or non-boolean value
    // counts as true.
    const bool autobins = autobins_value.is_boolean() ? autobins_value.get<bool>() : true;
    const auto& bins = json_member(package.manifest, "bin");
    if (bins.is_array()) {
        for (const auto& bin : bins) {
            if (!bin.is_object() || bin.empty()) continue;
            if (const auto& name = json_member(bin, "name"); name.is_string())
                names.push_back(name.get<std::string>());
            if (const auto& path = json_member(bin, "path"); path.is_string()) {
                // Brings "./src/main.rs" and "src\main.rs" to the one spelling tested below. A
                // declared binary that claims src/main.rs takes the place of the default one:
                // package "app" with binary "tool" at that path gives "tool" and not "app".
                std::string_view p = path.get_ref<const std::string&>();
                while (p.starts_with("./")) p.remove_prefix(2);
                std::string normal(p);
                std::ranges::replace(normal, '\\', '/');
                declared_paths.insert(std::move(normal));
            }
        }
    }
    if (autobins) {
        if (is_file(package.folder / "src" / "main.rs") && !declared_paths.contains("src/main.rs") &&
            !package.name.empty())
            names.push_back(package.name);
        std::vector<std::string> found;
        std::error_code ec;
        fs::directory_iterator it(package.folder / "src" / "bin", ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const auto& path = it->path();
            const std::string file = path.filename().string();
            // Both layouts name a binary: src/bin/a.rs gives "a", and src/bin/b/main.rs gives "b".
            // A folder without main.rs is passed over.
            if (is_file(path) && file.ends_with(".rs")) {
                found.push_back(path_text(file.substr(0, file.size() - 3)));
            } else if (is_folder(path) && is_file(path / "main.rs")) {
                found.push_back(path_text(file));
            }
        }
        // Sorted apart from the declared names, which keep their manifest order; the directory
        // itself promises none.
        std::ranges::sort(found);
        names.insert(names.end(), found.begin(), found.end());
    }
    std::unordered_set<std::string> seen;
    std::erase_if(names, [&](const std::string& name) { return !seen.insert(name).second; });
    return names;
}

}  // namespace

// Gathers the root package, if it has a name, and then the workspace members, before building any
// configuration. A workspace root without a package of its own still gets the test and build
// entries, and a member whose manifest cannot be read is left out without stopping the rest.
void detect_cargo_run_configs(const fs::path& root, Configs& out) {
    const auto manifest = read_toml_as_json(root / "Cargo.toml");
    if (!manifest) return;
    const auto& workspace = json_member(*manifest, "workspace");
    const bool has_workspace = workspace.is_object();
    std::vector<CargoPackage> packages;
    if (const auto name = json_member(json_member(*manifest, "package"), "name"); name.is_string())
        packages.push_back({name.get<std::string>(), root, *manifest});
    if (has_workspace) {
        std::unordered_set<std::string> excluded;
        if (const auto& exclude = json_member(workspace, "exclude"); exclude.is_array())
            for (const auto& item : exclude) {
                if (!item.is_string()) continue;
                std::string_view p = item.get_ref<const std::string&>();
                while (p.ends_with('/')) p.remove_suffix(1);
                // Keyed the same way as the expanded members, so an exclusion written "old/" or
                // "./old" matches the folder found as "old".
                excluded.insert(path_key(root / fs::path(std::string(p))));
            }
        std::vector<std::string> patterns;
        if (const auto& members = json_member(workspace, "members"); members.is_array())
            for (const auto& item : members)
                if (item.is_string()) patterns.push_back(item.get<std::string>());
        const auto root_key = path_key(root);
        for (const auto& folder : expand_member_patterns(root, patterns, "Cargo.toml")) {
            const auto key = path_key(folder);
            // A workspace may list "." as a member; without the root check the root package would
            // be added a second time.
            if (excluded.contains(key) || key == root_key) continue;
            auto value = read_toml_as_json(folder / "Cargo.toml");
            if (!value) continue;
            const auto name = json_member(json_member(*value, "package"), "name");
            // The name is needed for "-p" and for telling clashing ids apart, so a member without
            // one is skipped.
            if (!name.is_string()) continue;
            packages.push_back({name.get<std::string>(), folder, std::move(*value)});
        }
    }
    std::unordered_set<std::string> run_ids;
    for (const auto& package : packages) {
        const auto binaries = cargo_binaries(package);
        for (const auto& binary : binaries) {
            std::vector<std::string> args = {"run"};
            // In a workspace the package and binary are both spelled out, since the command runs
            // from the root. Outside one, a single binary needs no more than "cargo run", while
            // with two, "a" and "b", each is picked with "--bin".
            if (has_workspace) {
                args.insert(args.end(), {"-p", package.name, "--bin", binary});
            } else if (binaries.size() >= 2) {
                args.insert(args.end(), {"--bin", binary});
            }
            std::string id = "cargo:run:" + binary;
            // Two packages may each have a binary "cli": the first keeps "cargo:run:cli", and the
            // second, from package "b", becomes "cargo:run:b:cli". With equal ids the later one
            // would be dropped when the list is merged.
            if (!run_ids.insert(id).second) id = "cargo:run:" + package.name + ":" + binary;
            out.push_back(make_cargo_run_config(std::move(id), "cargo run " + binary, std::move(args)));
        }
    }
    // A manifest with neither a named package nor a workspace offers nothing to build or test.
    if (packages.empty() && !has_workspace) return;
    auto test = make_cargo_run_config("cargo:test", "cargo test", {"test"});
    auto build = make_cargo_run_config("cargo:build", "cargo build", {"build"});
    // The flag makes both commands cover the members as well, not just the package at the root.
    if (has_workspace) {
        test.args.push_back("--workspace");
        build.args.push_back("--workspace");
    }
    test.is_test = true;
    out.push_back(std::move(test));
    out.push_back(std::move(build));
}

// ---- Go ------------------------------------------------------------------------------------------

namespace {

// Line feeds are tokens because `use` is a directive at the start of a line and not elsewhere.
// Quoted, raw and bare words all become `text`, so the reader of the tokens need not know how a
// path was written.
enum class GoToken { text, line_feed, open, close };
struct GoWorkToken {
    GoToken kind;
    std::string text;
};

bool hex_value(char c, unsigned& out) {
    // The comma operator makes the result true whatever was assigned; returning the assignment
    // alone would make digit 0 look like a failure.
    if (c >= '0' && c <= '9') return out = static_cast<unsigned>(c - '0'), true;
    if (c >= 'a' && c <= 'f') return out = static_cast<unsigned>(c - 'a' + 10), true;
    if (c >= 'A' && c <= 'F') return out = static_cast<unsigned>(c - 'A' + 10), true;
    return false;
}

// Reads `count` hex digits at `at`.
std::optional<std::uint32_t> hex_digits(std::string_view text, std::size_t at, std::size_t count) {
    // The caller moves its own position after success. The callers ask for at most eight digits,
    // which just fill the 32-bit value, so the multiplication cannot overflow.
    if (at + count > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        unsigned digit = 0;
        if (!hex_value(text[at + k], digit)) return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// A Go interpreted string starting after its quote at `at`; `at` ends after the closing quote.
std::optional<std::string> go_quoted(std::string_view text, std::size_t& at) {
    std::string out;
    while (true) {
        // An interpreted string may not span lines, so a line feed before the closing quote is an
        // error, as is the end of the text.
        if (at >= text.size() || text[at] == '\n') return std::nullopt;
        const char c = text[at++];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size()) return std::nullopt;
        const char e = text[at++];
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                const auto v = hex_digits(text, at, 2);
                if (!v) return std::nullopt;
                out += static_cast<char>(*v);
                at += 2;
                break;
            }
            case 'u':
            case 'U': {
                const std::size_t n = e == 'u' ? 4 : 8;
                const auto v = hex_digits(text, at, n);
                // Surrogates and values above 0x10FFFF are not characters and have no UTF-8 form,
                // so they fail the string before anything is appended.
                if (!v || *v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
                app::append_utf8(out, static_cast<char32_t>(*v));
                at += n;
                break;
            }
            default: {
                // An octal escape has exactly three digits, the first already read into `e`. \101
                // gives 1, then 8, then 65, which is "A"; \400 reaches 256, does not fit a byte
                // and is refused.
                if (e < '0' || e > '7' || at + 2 > text.size()) return std::nullopt;
                unsigned value = static_cast<unsigned>(e - '0');
                for (int k = 0; k < 2; ++k) {
                    const char d = text[at++];
                    if (d < '0' || d > '7') return std::nullopt;
                    value = value * 8 + static_cast<unsigned>(d - '0');
                }
                if (value > 255) return std::nullopt;
                out += static_cast<char>(value);
            }
        }
    }
    // Checked at the end and not per escape, because one character may be built from several byte
    // escapes: \xC3 is invalid alone but valid once \xA9 follows.
    if (!app::is_valid_utf8(out)) return std::nullopt;
    return out;
}

// One malformed string fails the whole text, so the caller never works from a half-read file.
// Tokens own their text, since escapes may make it differ from the source.
std::optional<std::vector<GoWorkToken>> go_work_tokens(std::string_view text) {
    std::vector<GoWorkToken> tokens;
    std::size_t at = 0;
    auto space_at = [&](std::size_t i, std::size_t& length) {
        const auto unit = app::decode_utf8(text.substr(i));
        length = unit.length;
        return unit.valid && unit.code_point != U'\n' && app::is_unicode_whitespace(unit.code_point);
    };
    while (at < text.size()) {
        std::size_t length = 0;
        const char c = text[at];
        if (c == '\n') {
            tokens.push_back({GoToken::line_feed, {}});
            ++at;
        } else if (space_at(at, length)) {
            at += length;
        } else if (c == '(' || c == ')') {
            tokens.push_back({c == '(' ? GoToken::open : GoToken::close, {}});
            ++at;
        } else if (text.substr(at).starts_with("//")) {
            // Stops on the line feed and not after it, so the next round still emits that token
            // and a `use` on the following line is recognised.
            at = std::min(text.find('\n', at), text.size());
        } else if (c == '"') {
            ++at;
            auto value = go_quoted(text, at);
            if (!value) return std::nullopt;
            tokens.push_back({GoToken::text, std::move(*value)});
        } else if (c == '`') {
            // A raw string has no escapes and may run over several lines; it ends at the next
            // backquote.
            const auto end = text.find('`', at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            tokens.push_back({GoToken::text, std::string(text.substr(at + 1, end - at - 1))});
            at = end + 1;
        } else {
            const auto start = at;
            // A bare word ends at white space, a line feed or a parenthesis. A "//" inside it does
            // not end it, so "./a//b" stays one path.
            while (at < text.size() && text[at] != '\n' && text[at] != '(' && text[at] != ')' &&
                   !space_at(at, length))
                at += app::decode_utf8(text.substr(at)).length;
            tokens.push_back({GoToken::text, std::string(text.substr(start, at - start))});
        }
    }
    return tokens;
}

}  // namespace

// Returns the paths as written, in order and without repeats. `use ./a` followed by a block
// holding ./b and ./a collects ./a, ./b, ./a and returns ./a, ./b. Nothing is returned when the
// text cannot be split into tokens, which differs from an empty list.
std::optional<std::vector<std::string>> go_work_use_paths(std::string_view text) {
    const auto tokens = go_work_tokens(text);
    if (!tokens) return std::nullopt;
    std::vector<std::string> used;
    bool line_start = true;
    for (std::size_t i = 0; i < tokens->size(); ++i) {
        const auto& token = (*tokens)[i];
        const bool directive =
            line_start && token.kind == GoToken::text && token.text == "use" && i + 1 < tokens->size();
        line_start = token.kind == GoToken::line_feed;
        if (!directive) continue;
        // If a line feed follows `use`, neither branch takes it and `i` stays put, so the next
        // round reads that line feed and sets `line_start` again.
        const auto& next = (*tokens)[i + 1];
        if (next.kind == GoToken::open) {
            std::vector<std::string> block;
            std::size_t k = i + 2;
            for (; k < tokens->size() && (*tokens)[k].kind != GoToken::close; ++k)
                if ((*tokens)[k].kind == GoToken::text && !(*tokens)[k].text.empty())
                    block.push_back((*tokens)[k].text);
            if (k >= tokens->size()) break;  // no closing parenthesis: the block is dropped
            used.insert(used.end(), block.begin(), block.end());
            // Jumps to the closing parenthesis, so that a path in the block is not looked at again
            // as a possible directive.
            i = k;
            line_start = false;
        } else if (next.kind == GoToken::text) {
            if (!next.text.empty()) used.push_back(next.text);
            i += 1;
            line_start = false;
        }
    }
    std::unordered_set<std::string> seen;
    std::erase_if(used, [&](const std::string& path) { return !seen.insert(path).second; });
    return used;
}

// One file of package main is enough. Test files are passed over, and a file that cannot be read
// does not stop the search through the others.
bool holds_main_package(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".go") || name.ends_with("_test.go")) continue;
        const auto text = read_text(it->path());
        if (!text) continue;
        for (auto line : text_lines(*text)) {
            line = app::trim_unicode_space(line);
            if (line.size() < 8 || !line.starts_with("package ")) continue;
            while (line.starts_with("package ")) line.remove_prefix(8);
            line = app::trim_unicode_space(line);
            // Cutting at white space lets "package main // the tool" still give "main".
            const auto word = line.substr(0, line.find_first_of(" \t\r\v\f"));
            if (word == "main") return true;
            // The first package line settles this file, whatever it names; the search goes on with
            // the next file.
            break;
        }
    }
    return false;
}

namespace {

// Without a label the module is the root itself and ids stay plain, such as "go:test". With label
// "svc/api" the same entry becomes "go:test:svc/api", shown as "svc/api: go test ./...", so
// several modules can stand in one list without clashing.
void go_module_run_configs(const fs::path& module, const std::optional<fs::path>& label, Configs& out) {
    std::string l;
    if (label) {
        l = path_text(*label);
        std::ranges::replace(l, '\\', '/');
    }
    auto add = [&](std::string id, std::string name, std::vector<std::string> args, bool is_test) {
        if (label) {
            id += ":" + l;
            name = l + ": " + name;
        }
        auto config =
            with_cwd(make_run_config(std::move(id), std::move(name), "go", "go", std::move(args)), label);
        config.is_test = is_test;
        out.push_back(std::move(config));
    };
    if (holds_main_package(module)) add("go:run", "go run .", {"run", "."}, false);
    for (const auto& command : list_subfolders(module / "cmd")) {
        if (!holds_main_package(command)) continue;
        const auto name = path_text(command.filename());
        add("go:run:" + name, "go run ./cmd/" + name, {"run", "./cmd/" + name}, false);
    }
    // Added even when no main package was found, because a library module can still be tested.
    add("go:test", "go test ./...", {"test", "./..."}, true);
}

fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    // A path that cannot be resolved, such as one that does not exist, is used as given; the later
    // check for go.mod then sorts it out.
    auto canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

std::optional<fs::path> label_of(const fs::path& relative) {
    if (relative.empty()) return std::nullopt;
    return relative;
}

}  // namespace

// The first source that applies decides alone: a readable go.work, then a go.mod at the root, then
// modules one level down. A go.work that cannot be split into tokens yields nothing and does not
// fall back to the others.
void detect_go_run_configs(const fs::path& root, Configs& out) {
    if (const auto work = read_text(root / "go.work")) {
        const auto used = go_work_use_paths(*work);
        if (!used) return;
        const auto canonical_root = canonical_or_same(root);
        std::unordered_set<std::string> seen;
        for (const auto& path : *used) {
            // Resolved because a workspace may name "../lib" or go through a link, and the root is
            // resolved likewise so that the two share a prefix. For a module outside the root,
            // relative_to returns the full path, which then serves as its label.
            const auto module = canonical_or_same(root / fs::path(path));
            if (!is_file(module / "go.mod")) continue;
            // "./a" and "a" differ as text but resolve to one folder, which must be listed once.
            if (!seen.insert(path_key(module)).second) continue;
            go_module_run_configs(module, label_of(relative_to(canonical_root, module)), out);
        }
        return;
    }
    if (is_file(root / "go.mod")) {
        go_module_run_configs(root, std::nullopt, out);
        return;
    }
    for (const auto& folder : list_subfolders(root))
        if (is_file(folder / "go.mod"))
            go_module_run_configs(folder, label_of(relative_to(root, folder)), out);
}

}  // namespace tarnwick::runconfig::detect
