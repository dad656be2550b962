#include "shell/webkit/wire.h"

#include <nlohmann/json.hpp>

#include "core/percent.h"
#include "core/utf8.h"
#include "shell/shell.h"

namespace tarnwick::shell::webkit {

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string url_encode_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    return out;
}

}  // namespace

std::string page_url(std::string_view page, std::string_view label) {
    while (page.starts_with('/')) page.remove_prefix(1);
    std::string url(kOrigin);
    url += '/';
    url += page;
    url += page.find('?') == std::string_view::npos ? '?' : '&';
    url += "label=";
    url += url_encode_component(label);
    return url;
}

std::string query_value(std::string_view url, std::string_view name) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name)
            return std::string(equals == std::string_view::npos ? std::string_view()
                                                                : pair.substr(equals + 1));
    }
    return {};
}

bool is_local_page(std::string_view url) {
    if (!url.starts_with(kOrigin)) return false;
    const std::string_view rest = url.substr(kOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::vector<std::filesystem::path> paths_of_uri_list(std::string_view uri_list) {
    std::vector<std::filesystem::path> paths;
    while (!uri_list.empty()) {
        const std::size_t end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || !starts_with_ascii_nocase(line, "file://")) continue;
        std::string_view rest = line.substr(7);
        // file:///path, or file://localhost/path; another host is not a local file.
        if (starts_with_ascii_nocase(rest, "localhost/")) rest.remove_prefix(9);
        if (!rest.starts_with('/')) continue;
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (auto decoded = app::percent_decode_strict(rest)) paths.emplace_back(std::move(*decoded));
    }
    return paths;
}

std::string drag_payload(const std::vector<std::filesystem::path>* paths, double x, double y) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    if (paths) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& path : *paths) list.push_back(app::to_valid_utf8(path.native()));
        payload["paths"] = std::move(list);
    }
    payload["position"] = {{"x", x}, {"y", y}};
    return to_wire(payload);
}

}  // namespace tarnwick::shell::webkit
