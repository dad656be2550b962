// The indentation a document is edited with (the values its formatting requests carry), and what
// the servers that indent a refactoring's edits from their own settings are told of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp {

struct Indentation {
    std::uint32_t tab_size = 4;
    bool insert_spaces = true;
    bool operator==(const Indentation&) const = default;
};

// The settings that give the server this indentation for the edits of its code actions and
// commands: typescript-language-server and vtsls read it only from their settings, which hold one
// value for every file. None for a server that is given it with each request or infers it.
std::optional<nlohmann::json> indentation_settings(std::string_view server_name, const Indentation& indent);

}  // namespace tarnwick::editor::lsp
