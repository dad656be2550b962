// Python, Ruby, make, just and Godot: marker files and line readers of the task files; no script or
// tool is run to learn what they hold.
#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/utf8.h"
#include "runconfig/detect_parts.h"

namespace tarnwick::runconfig::detect {

namespace {

// Each detector looks for files that mark its ecosystem, leaves the list unchanged when there are
// none, and otherwise appends its configurations. The Python path picks one runner up front; the
// launcher built from it starts manage.py and modules, while pytest gets its command by runner
// kind. The rake, make and just readers scan line by line with a little state (open blocks, a
// define body, a pending attribute) and gather names in a NameList, which drops repeats. Entries
// that run tests are flagged through is_test.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool file_contains(const fs::path& file, std::string_view part) {
    const auto text = read_text(file);
    return text && contains(*text, part);
}

// Names in order of first appearance.
struct NameList {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    void add(std::string name) {
        // insert copies the name into `seen`, so the original is still intact to be moved into
        // `names`. Both members have to change together, or repeats would slip through.
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
};

// ---- Python ----

struct PythonRunner {
    // The kind decides which fields are filled: a tool sets only name, an environment sets name
    // and python, and system leaves both empty.
    enum class Kind { tool, environment, system } kind = Kind::system;
    std::string name;    // the tool, or the environment folder
    std::string python;  // the environment's interpreter, relative to the root
};

// Windows keeps an environment's programs in Scripts/ with ".exe", Linux in bin/ without.
std::optional<std::string> environment_program(const fs::path& root, const std::string& env,
                                               std::string_view program) {
    // The result stays relative to the root, such as ".venv/bin/python"; only the existence check
    // joins it with the root. The Windows form is tried first on either platform.
    const std::string windows = env + "/Scripts/" + std::string(program) + ".exe";
    if (is_file(root / windows)) return windows;
    const std::string linux_form = env + "/bin/" + std::string(program);
    if (is_file(root / linux_form)) return linux_form;
    return std::nullopt;
}

// A lock file outranks an environment folder, and uv outranks poetry and pdm. An environment
// counts only when its interpreter is a file, so a bare venv folder ends up as the system runner.
PythonRunner python_runner(const fs::path& root) {
    for (const auto& [lock, tool] :
         {std::pair{"uv.lock", "uv"}, {"poetry.lock", "poetry"}, {"pdm.lock", "pdm"}})
        if (is_file(root / lock)) return {PythonRunner::Kind::tool, tool, {}};
    for (const std::string env : {".venv", "venv"})
        if (auto python = environment_program(root, env, "python"))
            return {PythonRunner::Kind::environment, env, std::move(*python)};
    return {};
}

// Callers append their own arguments to this prefix: with uv, `manage.py test` becomes `uv run
// python manage.py test`, and with an environment `.venv/bin/python manage.py test`.
Launcher python_launcher(const PythonRunner& runner) {
    switch (runner.kind) {
        case PythonRunner::Kind::tool:
            return {runner.name, {"run", "python"}};
        case PythonRunner::Kind::environment:
            return {runner.python, {}};
        case PythonRunner::Kind::system:
            break;
    }
    return {"python", {}};
}

// Accepts names made of letters, digits and underscores, judged per code point, so non-ASCII
// letters pass while "my-app" is refused for its hyphen. Test folders and venv are left out by
// name.
bool python_module_name(std::string_view name) {
    if (name.empty() || name == "tests" || name == "test" || name == "venv") return false;
    while (!name.empty()) {
        const auto unit = app::decode_utf8(name);
        if (!unit.valid || (unit.code_point != U'_' && !u_isalnum(static_cast<UChar32>(unit.code_point))))
            return false;
        name.remove_prefix(unit.length);
    }
    return true;
}

// Goes from pytest's own marker files to weaker hints. A tests folder counts only beside a
// readable pyproject.toml, and a pytest program only inside the chosen environment.
bool uses_pytest(const fs::path& root, const PythonRunner& runner) {
    if (is_file(root / "pytest.ini") || is_file(root / "tox.ini") || is_file(root / "conftest.py"))
        return true;
    if (file_contains(root / "setup.cfg", "[tool:pytest]")) return true;
    if (const auto pyproject = read_text(root / "pyproject.toml")) {
        if (contains(*pyproject, "pytest") || is_folder(root / "tests")) return true;
    }
    for (const char* file :
         {"requirements.txt", "requirements-dev.txt", "requirements_dev.txt", "dev-requirements.txt"})
        if (file_contains(root / file, "pytest")) return true;
    return runner.kind == PythonRunner::Kind::environment && environment_program(root, runner.name, "pytest");
}

// ---- Ruby ----

Launcher ruby_launcher(const fs::path& root, const std::string& tool) {
    // With a Gemfile, rake becomes `bundle exec rake`, so the gem versions of the bundle are used.
    if (is_file(root / "Gemfile")) return {"bundle", {"exec", tool}};
    return {tool, {}};
}

bool is_ruby_project(const fs::path& root) {
    std::error_code ec;
    // The error_code forms keep an unreadable folder from throwing; the loop then ends and the
    // fixed file names below are still checked.
    fs::directory_iterator it(root, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_gemspec_entry(*it)) return true;
    for (const char* file : {"Gemfile", "Rakefile", "rakefile", "Rakefile.rb", ".ruby-version", "config.ru"})
        if (is_file(root / file)) return true;
    return false;
}

// The colon in the suffix matters: "db:test" is a test task, "latest" is not.
bool rake_is_test(std::string_view task) {
    return task == "test" || task == "spec" || task.ends_with(":test") || task.ends_with(":spec");
}

// The first of the names that is a file, read; nothing when none is or it is not UTF-8.
std::optional<std::string> first_file_text(const fs::path& root, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (is_file(root / name)) return read_text(root / name);
    return std::nullopt;
}

// Bytes that do not decode stay part of the word. Text starting with whitespace gives an empty
// word, so a caller that advances by the word's size has to skip whitespace first.
std::string first_word(std::string_view t) {
    std::size_t end = 0;
    while (end < t.size()) {
        const auto unit = app::decode_utf8(t.substr(end));
        if (unit.valid && app::is_unicode_whitespace(unit.code_point)) break;
        end += unit.length;
    }
    return std::string(t.substr(0, end));
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void detect_python_run_configs(const fs::path& root, Configs& out) {
    const auto runner = python_runner(root);
    const bool project = std::ranges::any_of(
        std::initializer_list<const char*>{"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt",
                                           "pytest.ini", "tox.ini", "manage.py"},
        [&](const char* file) { return is_file(root / file); });
    // An environment or a lock file alone does not make a project; one of the files above has to
    // exist.
    if (!project) return;
    const auto launcher = python_launcher(runner);
    const bool django = is_file(root / "manage.py");
    if (django)
        out.push_back(make_launcher_run_config("django:runserver", "manage.py runserver", "python", launcher,
                                               {"manage.py", "runserver"}));
    std::vector<std::string> modules;
    // Packages are looked for in the root and in src, one level deep, and need a __main__.py to be
    // runnable with -m.
    for (const auto& folder : {root, root / "src"})
        for (const auto& sub : list_subfolders(folder)) {
            const auto name = path_text(sub.filename());
            if (python_module_name(name) && is_file(sub / "__main__.py")) modules.push_back(name);
        }
    // std::unique only removes neighbours, so the sort has to come first. A module found in both
    // the root and src then gives one configuration and one id.
    std::ranges::sort(modules);
    modules.erase(std::unique(modules.begin(), modules.end()), modules.end());
    for (const auto& name : modules)
        out.push_back(make_launcher_run_config("python:module:" + name, "python -m " + name, "python",
                                               launcher, {"-m", name}));
    if (uses_pytest(root, runner)) {
        RunConfig pytest;
        if (runner.kind == PythonRunner::Kind::tool) {
            pytest = make_run_config("pytest", "pytest", "pytest", runner.name, {"run", "pytest"});
        } else if (runner.kind == PythonRunner::Kind::system) {
            // The system runner calls pytest from the PATH, not through the python launcher.
            pytest = make_run_config("pytest", "pytest", "pytest", "pytest", {});
        } else if (auto program = environment_program(root, runner.name, "pytest")) {
            pytest = make_run_config("pytest", "pytest", "pytest", *program, {});
        } else {
            // Reached when the project hints at pytest but the environment holds no pytest
            // program; its interpreter then runs the module.
            pytest = make_run_config("pytest", "pytest", "pytest", runner.python, {"-m", "pytest"});
        }
        pytest.is_test = true;
        out.push_back(std::move(pytest));
    }
    if (django) {
        auto test = make_launcher_run_config("django:test", "manage.py test", "django-test", launcher,
                                             {"manage.py", "test"});
        test.is_test = true;
        out.push_back(std::move(test));
    }
}

// Follows Ruby blocks by text alone. `blocks` is a stack of open blocks and `spaces` holds the
// names of the open namespaces. For `namespace :db do`, `task :migrate do`, `end`, `end`, the task
// is recorded as "db:migrate"; the first `end` closes the task block and the second one takes "db"
// off again.
std::vector<std::string> read_rake_tasks(std::string_view text) {
    enum class Mark { name_space, other };
    std::vector<std::string> spaces;
    std::vector<Mark> blocks;
    NameList tasks;
    auto qualified = [&](const std::string& name) {
        std::string out;
        for (const auto& space : spaces) out += space + ":";
        return out + name;
    };
    for (const auto line : text_lines(text)) {
        const auto t = app::trim_unicode_space(line);
        if (t.starts_with('#')) continue;
        // A block opened and closed on one line, such as `task :a do puts 1 end`, must not count
        // as open, since no separate `end` line follows to pop it.
        const bool opens =
            t.ends_with(" do") || contains(t, " do |") || (contains(t, " do ") && !contains(t, " end"));
        if (t.starts_with("namespace ")) {
            // 10 is the length of "namespace ". Name and mark are pushed together, so the matching
            // `end` removes both.
            if (auto name = parse_rake_task_name(t.substr(10))) {
                spaces.push_back(std::move(*name));
                blocks.push_back(Mark::name_space);
                continue;
            }
        }
        if (t.starts_with("task ") || t.starts_with("task("))
            if (auto name = parse_rake_task_name(t.substr(5))) tasks.add(qualified(*name));
        if (contains(t, "Rake::TestTask.new") || contains(t, "RSpec::Core::RakeTask.new")) {
            // Steps past ".new" plus spaces and an opening parenthesis, so
            // `Rake::TestTask.new(:unit)` leaves `:unit)` to parse. When no name can be read, the
            // task is "spec" for RSpec and "test" otherwise.
            auto rest = t.substr(t.find(".new") + 4);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '(')) rest.remove_prefix(1);
            auto name = parse_rake_task_name(rest);
            tasks.add(qualified(name ? *name : contains(t, "RSpec") ? "spec" : "test"));
        }
        if (opens && !t.starts_with("namespace ")) blocks.push_back(Mark::other);
        if (t == "end" || t.starts_with("end ") || t.starts_with("end#")) {
            if (!blocks.empty()) {
                const auto mark = blocks.back();
                blocks.pop_back();
                // Only a namespace mark takes a name off `spaces`; the end of a task block leaves
                // the prefix in place.
                if (mark == Mark::name_space && !spaces.empty()) spaces.pop_back();
            }
        }
    }
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(tasks.names);
}

void detect_ruby_run_configs(const fs::path& root, Configs& out) {
    if (!is_ruby_project(root)) return;
    if (is_file(root / "bin" / "rails")) {
        // Started through ruby itself, so neither a shebang line nor an executable bit on
        // bin/rails is needed.
        auto rails = make_run_config("rails:server", "rails server", "ruby", "ruby", {"bin/rails", "server"});
        rails.options.folder = "Rails";
        out.push_back(std::move(rails));
    }
    if (const auto rakefile = first_file_text(root, {"Rakefile", "rakefile", "Rakefile.rb"})) {
        const auto rake = ruby_launcher(root, "rake");
        for (const auto& task : read_rake_tasks(*rakefile)) {
            auto config = make_launcher_run_config("rake:" + task, "rake " + task, "rake", rake, {task});
            config.options.folder = "Rake";
            config.is_test = rake_is_test(task);
            out.push_back(std::move(config));
        }
    }
    // Any one of the three signs is enough, and no Rakefile is needed. A spec folder adds this
    // entry even when rake already offers a "spec" task.
    if (is_folder(root / "spec") || is_file(root / ".rspec") || file_contains(root / "Gemfile", "rspec")) {
        auto rspec = make_launcher_run_config("rspec", "rspec", "rspec", ruby_launcher(root, "rspec"), {});
        rspec.is_test = true;
        out.push_back(std::move(rspec));
    }
}

// Collects the words before the colon of a rule line, so `build test: deps` gives "build" and
// "test". Words with path, variable or pattern characters and those starting with a dot, such as
// .PHONY, are left out.
std::vector<std::string> read_make_targets(std::string_view text) {
    NameList targets;
    bool in_define = false;
    for (const auto raw : text_lines(text)) {
        const auto t = app::trim_unicode_space(raw);
        // Checked before everything else, because the body of a define can hold lines that look
        // like rules.
        if (in_define) {
            if (t.starts_with("endef")) in_define = false;
            continue;
        }
        if (t == "define" || t.starts_with("define ")) {
            in_define = true;
            continue;
        }
        // Tests the raw line, since trimming would hide the tab that marks a recipe line.
        if (raw.starts_with('\t') || raw.starts_with(' ') || t.starts_with('#')) continue;
        const auto colon = raw.find(':');
        if (colon == std::string_view::npos) continue;
        const auto after = raw.substr(colon + 1);
        // `CC := gcc` leaves "= gcc" after the colon and `CC ::= gcc` leaves ":= gcc"; both are
        // assignments. A double-colon rule such as `clean::` passes and gives "clean".
        if (after.starts_with('=') || after.starts_with(":=")) continue;
        const auto head = raw.substr(0, colon);
        // Catches assignments whose value holds the first colon, such as `URL = a:b`.
        if (contains(head, "=") || head.starts_with("export ") || head.starts_with("override ") ||
            head.starts_with("include "))
            continue;
        std::size_t at = 0;
        while (at < head.size()) {
            const auto unit = app::decode_utf8(head.substr(at));
            if (unit.valid && app::is_unicode_whitespace(unit.code_point)) {
                at += unit.length;
                continue;
            }
            const auto word = first_word(head.substr(at));
            // The word is never empty here, because whitespace was skipped just above; that is
            // what moves the loop forward.
            at += word.size();
            if (word.starts_with('.') || word.find_first_of("/$%\\()") != std::string::npos) continue;
            targets.add(word);
        }
    }
    return std::move(targets.names);
}

// Finds recipe headers at column 0. `@build target='x': dep` loses the '@', gives the name
// "build", and passes the assignment checks because the text between the name and the colon does
// not start with '='.
std::vector<std::string> read_just_recipes(std::string_view text) {
    NameList recipes;
    bool private_pending = false;
    for (const auto raw : text_lines(text)) {
        const auto t = app::trim_unicode_space(raw);
        // Comes before the private flag is consumed, so a comment or blank line between
        // `[private]` and its recipe does not lose the flag.
        if (raw.starts_with('\t') || raw.starts_with(' ') || t.empty() || t.starts_with('#')) continue;
        if (t.starts_with('[')) {
            if (contains(t, "private")) private_pending = true;
            continue;
        }
        // The flag covers just the next line that is neither an attribute, blank nor a comment; it
        // is cleared even if that line turns out to be no recipe.
        const bool was_private = private_pending;
        private_pending = false;
        static const std::unordered_set<std::string> keywords = {"set",    "mod",    "mod?",   "alias",
                                                                 "export", "import", "import?"};
        // Compares the whole first word, so `set shell := ...` is skipped while a recipe header
        // `set:` has the word "set:" and goes on.
        if (keywords.contains(first_word(t))) continue;
        auto s = t;
        while (s.starts_with('@')) s.remove_prefix(1);
        std::size_t n = 0;
        while (n < s.size() &&
               (ascii_alpha(s[n]) || (s[n] >= '0' && s[n] <= '9') || s[n] == '-' || s[n] == '_'))
            ++n;
        // n == 0 is tested first because s may be empty after the '@' signs. Names starting with
        // an underscore, which just treats as private, fail the letter test.
        if (n == 0 || !ascii_alpha(s[0])) continue;
        const auto rest = s.substr(n);
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        // `name := value` is an assignment; its first colon is followed directly by '='.
        if (colon + 1 < rest.size() && rest[colon + 1] == '=') continue;
        // Drops lines like `x = "a:b"`, where the first colon belongs to the value.
        if (app::trim_unicode_space(rest.substr(0, colon)).starts_with('=')) continue;
        if (was_private) continue;
        recipes.add(std::string(s.substr(0, n)));
    }
    return std::move(recipes.names);
}

void detect_make_run_configs(const fs::path& root, Configs& out) {
    const auto text = first_file_text(root, {"GNUmakefile", "Makefile", "makefile"});
    if (!text) return;
    for (const auto& target : read_make_targets(*text)) {
        auto config = make_run_config("make:" + target, "make " + target, "make", "make", {target});
        // Exact names only: a target such as "test-unit" is listed but not flagged as a test.
        config.is_test = target == "test" || target == "check";
        out.push_back(std::move(config));
    }
}

void detect_just_run_configs(const fs::path& root, Configs& out) {
    const auto text = first_file_text(root, {"justfile", "Justfile", ".justfile"});
    if (!text) return;
    for (const auto& recipe : read_just_recipes(*text)) {
        auto config = make_run_config("just:" + recipe, "just " + recipe, "just", "just", {recipe});
        config.is_test = recipe == "test";
        out.push_back(std::move(config));
    }
}

void detect_godot_run_configs(const fs::path& root, Configs& out) {
    std::vector<fs::path> projects;
    // The root's project goes first and does not stop the search, so projects in direct subfolders
    // are listed as well.
    if (is_file(root / "project.godot")) projects.push_back(root);
    for (const auto& folder : list_subfolders(root))
        if (is_file(folder / "project.godot")) projects.push_back(folder);
    for (const auto& project : projects) {
        const auto relative = relative_to(root, project);
        const auto r = path_text(relative);
        auto config =
            r.empty() ? make_run_config("godot:project", "Godot Project", "godot", "godot", {"--path", "."})
                      : make_run_config("godot:project:" + r, "Godot Project (" + r + ")", "godot", "godot",
                                        {"--path", "."});
        // `--path .` is resolved against the working directory, so a project in a subfolder needs
        // its folder as cwd; without it Godot would look in the root. An empty r stands for the
        // root's own project.
        if (!r.empty()) config = with_cwd(std::move(config), relative);
        out.push_back(std::move(config));
    }
}

}  // namespace tarnwick::runconfig::detect
