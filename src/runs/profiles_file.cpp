#include "runs/profiles_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/digest.h"
#include "core/json_read.h"
#include "core/utf8.h"
#include "formats/toml_edit.h"
#include "runs/engine_call.h"

namespace tarnwick::runs {

namespace {

namespace jr = app::json_read;

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The whole file, or the error the view and the digest answer.
Result<std::string> file_bytes(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return std::unexpected(errors::profiles_file_missing(path));
    if (std::filesystem::is_directory(status))
        return std::unexpected(errors::profiles_file_unreadable(path, std::strerror(EISDIR)));
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) > formats::kTomlMaxBytes)
        return std::unexpected(errors::profiles_file_unreadable(path, "it is larger than a profiles file may be"));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(errors::profiles_file_unreadable(path, std::strerror(errno != 0 ? errno : EACCES)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(errors::profiles_file_unreadable(path, std::strerror(EIO)));
    return bytes;
}

// Where the first sequence that is not UTF-8 stands.
std::string invalid_utf8_at(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto unit = app::decode_utf8(bytes.substr(at));
        if (!unit.valid) return "invalid utf-8 sequence at byte " + std::to_string(at);
        at += unit.length;
    }
    return "invalid utf-8";
}

struct PathOnly {
    std::string path;
};
constexpr std::array<jr::Field<PathOnly>, 1> kPathFields{{
    {"path", jr::Presence::required, &jr::assign<&PathOnly::path, &jr::read_string>},
}};

}  // namespace

Result<std::string> declared_profiles_file_path(const std::string& engine) {
    auto text = drovik_profiles_stdout(engine, {"profiles", "--json"});
    if (!text) return std::unexpected(text.error());
    auto parsed = jr::parse_text(*text, 64u << 20, "the profiles document");
    if (!parsed) return std::unexpected(not_a_profiles_document(engine, parsed.error().text(), *text));
    auto only = jr::read_struct<PathOnly>(parsed->root(), "PathOnly", kPathFields);
    if (!only) return std::unexpected(not_a_profiles_document(engine, only.error().text(), *text));
    if (only->path.empty()) return std::unexpected(not_a_profiles_document(engine, "`path` is empty", *text));
    return only->path;
}

Result<std::string> sha256_of_file(const std::string& path) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return app::sha256_hex(*bytes);
}

Result<nlohmann::ordered_json> read_profiles_file_view(const std::string& path) {
    auto bytes = file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string digest = app::sha256_hex(*bytes);
    if (!app::is_valid_utf8(*bytes)) return std::unexpected(errors::profiles_file_unreadable(path, invalid_utf8_at(*bytes)));
    std::string_view document = *bytes;
    if (document.starts_with(kMark)) document.remove_prefix(kMark.size());
    auto parsed = formats::TomlDocument::parse(document);
    if (!parsed) return std::unexpected(errors::profiles_file_not_toml(path, parsed.error()));
    nlohmann::ordered_json view;
    view["path"] = path;
    view["sha256"] = digest;
    view["text"] = std::move(*bytes);
    view["root"] = parsed->table_tree();
    return view;
}

}  // namespace tarnwick::runs
