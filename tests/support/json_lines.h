// The JSON lines a stand-in has appended to its log so far. A test polls the log while the stand-in
// writes, so the last line can be read half-written: only lines ending in a newline are taken.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

inline std::vector<nlohmann::json> whole_json_lines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<nlohmann::json> out;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) out.push_back(nlohmann::json::parse(text.begin() + start, text.begin() + end));
    return out;
}

}  // namespace tarnwick::testing
