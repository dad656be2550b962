// A TOML document that keeps its text: comments, blank lines, spacing and order stay byte for byte,
// and a merge rewrites only the values and lines it changes. Built for merging our entries into
// another program's configuration file.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::formats {

// Outside input has limits: a larger text or a deeper nesting is refused as not parsing.
inline constexpr std::size_t kTomlMaxBytes = 8u << 20;
inline constexpr int kTomlMaxDepth = 64;

class TomlDocument {
public:
    // The reader's message (with its line) when the text is not a TOML document.
    static std::expected<TomlDocument, std::string> parse(std::string_view text);

    const std::string& text() const { return text_; }

    // Merges the keys of `ours` (an object) into the root table, keys in ascending byte order:
    // tables key by key, arrays as the current items whose text lacks `marker` followed by ours,
    // anything else replaced when it differs. Nothing else in the text changes.
    std::expected<void, std::string> merge(const nlohmann::json& ours, std::string_view marker);

    // The value at a key path as JSON (dates as their text, non-finite floats as null); null when
    // nothing is there.
    nlohmann::json value_at(const std::vector<std::string>& path) const;

private:
    explicit TomlDocument(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A JSON value as TOML value text (objects as inline tables); an error for a null anywhere.
std::expected<std::string, std::string> toml_value_text(const nlohmann::json& value);

}  // namespace tarnwick::formats
