/*
 * Decides whether a component can be linked against a world, and looks up the world's functions by
 * name. Imports are matched to offered interfaces by name and compatible version, then the
 * functions and types the component uses are compared structurally as JSON; the world's exports
 * are sought in the component the same way. WASI interfaces are instead matched against a fixed
 * list and one version. The first disagreement is returned as a text, and an empty optional means
 * that everything agreed.
 */
#include "wasm/world.h"

#include <algorithm>
#include <charconv>

namespace tarnwick::wasm {

using nlohmann::json;

namespace {

struct Version {
    unsigned major = 0, minor = 0, patch = 0;
};

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        // npos is the largest value, so min picks whichever suffix mark comes first and stays npos
        // when there is neither; substr then takes the whole rest.
        const auto dot = i < 2 ? text.find('.') : std::min(text.find('-'), text.find('+'));
        const auto part = text.substr(0, dot);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
        // from_chars stops at the first character that is no digit, so the end must be compared as
        // well to refuse 2x. A number too large for unsigned is refused through ec.
        if (ec != std::errc() || end != part.data() + part.size() || part.empty()) return std::nullopt;
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        if (i < 2) text.remove_prefix(dot + 1);
    }
    return v;
}

std::pair<std::string_view, std::string_view> split_version(std::string_view name) {
    // The last @ splits the name; without one the version is empty.
    const auto at = name.rfind('@');
    if (at == std::string_view::npos) return {name, {}};
    return {name.substr(0, at), name.substr(at + 1)};
}

// Resource types are told apart by their name only: the owners' numbering is the binary's.
bool same_type(const json& a, const json& b) {
    if (a.is_object() && b.is_object() && a.contains("resource") && b.contains("resource")) {
        const auto name = [](const json& t) {
            const auto s = t["resource"].get<std::string>();
            // When there is no #, rfind returns npos and adding 1 wraps to 0, which keeps the
            // whole text.
            return s.substr(s.rfind('#') + 1);
        };
        return name(a) == name(b);
    }
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // With equal sizes, finding each key of a in b is enough to show that the key sets are the
        // same.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items())
            if (!b.contains(key) || !same_type(value, b[key])) return false;
        return true;
    }
    // Order counts, and names inside arrays are compared as plain strings, so record fields must
    // agree in name, position and type.
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_type(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

bool same_params(const json& a, const json& b) {
    // A missing parameter list arrives as null and never matches, not even another missing one.
    if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_type(a[i][1], b[i][1])) return false;  // names only describe the role
    return true;
}

// "type mismatch with parameters" or "… with results", or none when the functions agree.
std::optional<std::string> function_mismatch(const json& wanted, const json& offered) {
    // Stands in for an absent field. It is declared outside the lambda because the lambda returns
    // a reference to it.
    const json none;
    const auto field = [&](const json& fn, const char* key) -> const json& {
        // contains must come first: operator[] on a const object requires that the key exists.
        return fn.is_object() && fn.contains(key) ? fn[key] : none;
    };
    if (!same_params(field(wanted, "params"), field(offered, "params")))
        return "type mismatch with parameters";
    // Two functions without a result both give null here and agree.
    if (!same_type(field(wanted, "result"), field(offered, "result"))) return "type mismatch with results";
    return std::nullopt;
}

// The common opening of the import errors, to which check_links adds the function or type at
// fault.
std::string not_linked(std::string_view interface) {
    return "component imports instance `" + std::string(interface) +
           "`, but a matching implementation was not found in the linker";
}

}  // namespace

// Symmetric: wanting 0.1.3 where 0.1.0 is offered passes just like the reverse. For a world's own
// interfaces check_links then compares the functions and types, which catches what the older one
// lacks.
bool semver_compatible(std::string_view wanted, std::string_view offered) {
    const auto [wanted_name, wanted_version] = split_version(wanted);
    const auto [offered_name, offered_version] = split_version(offered);
    if (wanted_name != offered_name) return false;
    // Equal texts pass unparsed, including two names without a version. A version that does not
    // parse therefore matches nothing but itself.
    if (wanted_version == offered_version) return true;
    const auto a = parse_version(wanted_version);
    const auto b = parse_version(offered_version);
    if (!a || !b) return false;
    if (a->major != b->major) return false;
    // From 1.0.0 the major number decides, so 1.2.0 and 1.5.0 match. Below it the minor must agree
    // too, and at 0.0 also the patch: 0.1.0 matches 0.1.3, but 0.0.1 does not match 0.0.2.
    if (a->major > 0) return true;
    if (a->minor != b->minor) return false;
    return a->minor > 0 || a->patch == b->patch;
}

// Names without a version; check_links removes the version from an import before searching here
// and tests it separately.
const std::vector<std::string_view>& wasi_interfaces() {
    static const std::vector<std::string_view> names{"wasi:clocks/wall-clock",
                                                     "wasi:clocks/monotonic-clock",
                                                     "wasi:filesystem/preopens",
                                                     "wasi:random/random",
                                                     "wasi:random/insecure",
                                                     "wasi:random/insecure-seed",
                                                     "wasi:cli/exit",
                                                     "wasi:cli/environment",
                                                     "wasi:cli/stdin",
                                                     "wasi:cli/stdout",
                                                     "wasi:cli/stderr",
                                                     "wasi:cli/terminal-input",
                                                     "wasi:cli/terminal-output",
                                                     "wasi:cli/terminal-stdin",
                                                     "wasi:cli/terminal-stdout",
                                                     "wasi:cli/terminal-stderr",
                                                     "wasi:sockets/tcp-create-socket",
                                                     "wasi:sockets/instance-network",
                                                     "wasi:sockets/network",
                                                     "wasi:io/error",
                                                     "wasi:io/poll",
                                                     "wasi:io/streams",
                                                     "wasi:filesystem/types",
                                                     "wasi:sockets/tcp",
                                                     "wasi:sockets/udp",
                                                     "wasi:sockets/udp-create-socket",
                                                     "wasi:sockets/ip-name-lookup"};
    return names;
}

// Returns the world's own spelling, version included, which is the key to use with imports and
// function(). If several versions fit, the first in key order wins.
std::optional<std::string> World::interface_for(std::string_view name) const {
    if (!imports.is_object()) return std::nullopt;
    for (const auto& [offered, _] : imports.items())
        if (semver_compatible(name, offered)) return offered;
    return std::nullopt;
}

// The interface must be the exact key, so resolve a component's name through interface_for first.
// The pointer leads into the world's JSON and lasts as long as that stays unchanged.
const json* World::function(std::string_view interface, std::string_view name) const {
    const auto found = imports.find(std::string(interface));
    if (found == imports.end()) return nullptr;
    const auto& funcs = (*found)["instance"]["funcs"];
    const auto fn = funcs.find(std::string(name));
    return fn == funcs.end() ? nullptr : &*fn;
}

const json* World::export_function(std::string_view name) const {
    const auto found = exports.find(std::string(name));
    return found == exports.end() ? nullptr : &*found;
}

std::optional<std::string> check_links(const World& world, const json& component) {
    const json imports = component.value("imports", json::object());
    for (const auto& [name, import] : imports.items()) {
        // A type the component names from an interface it imports (`use`) is checked with that
        // interface.
        if (import.contains("type")) continue;
        // An import that is neither a type nor an instance, such as a bare function, has no
        // counterpart in a world.
        if (!import.contains("instance")) return "component imports `" + name + "`, which no world offers";
        const auto [bare, version] = split_version(name);
        if (bare.starts_with("wasi:")) {
            const auto& wasi = wasi_interfaces();
            const bool known = std::find(wasi.begin(), wasi.end(), bare) != wasi.end();
            // For WASI just the interface name and version are compared, not its functions. A
            // world without WASI refuses each of these imports.
            if (!world.wasi || !known ||
                !semver_compatible(name, std::string(bare) + "@" + std::string(kWasiVersion)))
                return not_linked(name);
            continue;
        }
        const auto offered = world.interface_for(name);
        if (!offered) return not_linked(name);
        // interface_for has returned an existing key, which the const operator[] needs.
        const json& have = world.imports[*offered]["instance"];
        const json& want = import["instance"];
        const json want_funcs = want.value("funcs", json::object());
        const json want_types = want.value("types", json::object());
        // Walks what the component wants, so functions the world offers beyond that do no harm.
        for (const auto& [fn, type] : want_funcs.items()) {
            const auto found = have["funcs"].find(fn);
            if (found == have["funcs"].end())
                return not_linked(name) + ": function `" + fn + "` is not offered";
            if (auto mismatch = function_mismatch(type, *found))
                return not_linked(name) + ": function `" + fn + "`: " + *mismatch;
        }
        for (const auto& [type_name, type] : want_types.items()) {
            const auto found = have["types"].find(type_name);
            if (found == have["types"].end() || !same_type(type, *found))
                return not_linked(name) + ": type `" + type_name + "` differs";
        }
    }
    const json exports = component.value("exports", json::object());
    // Here the roles turn round: the world wants and the component offers. Exports the component
    // has beyond the world's are ignored.
    for (const auto& [name, type] : world.exports.items()) {
        const auto found = exports.find(name);
        if (found == exports.end()) return "no export `" + name + "` found";
        if (auto mismatch = function_mismatch(type, *found))
            return "type-checking export func `" + name + "`: " + *mismatch;
    }
    return std::nullopt;
}

}  // namespace tarnwick::wasm
