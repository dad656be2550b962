#include "shell/drop_files.h"

#include "core/utf8.h"

namespace tarnwick::shell {
namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> block, std::size_t at) {
    return static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
           static_cast<std::uint32_t>(block[at + 2]) << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

std::string from_utf16(const std::vector<char16_t>& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            app::append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            text += app::utf8_replacement;
        } else {
            app::append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> parse_drop_files(std::span<const std::uint8_t> block) {
    std::vector<std::string> paths;
    if (block.size() < kDropFilesHeader) return paths;
    const std::uint32_t offset = read_u32(block, 0);
    if (offset >= block.size()) return paths;
    const auto names = block.subspan(offset);
    if (read_u32(block, 16) != 0) {
        std::vector<char16_t> name;
        for (std::size_t at = 0; at + 1 < names.size(); at += 2) {
            const auto unit = static_cast<char16_t>(names[at] | names[at + 1] << 8);
            if (unit != 0) {
                name.push_back(unit);
                continue;
            }
            if (name.empty()) return paths;
            paths.push_back(from_utf16(name));
            name.clear();
        }
        return paths;
    }
    std::string name;
    for (const std::uint8_t byte : names) {
        if (byte != 0) {
            name.push_back(static_cast<char>(byte));
            continue;
        }
        if (name.empty()) return paths;
        paths.push_back(app::to_valid_utf8(name));
        name.clear();
    }
    if (!name.empty()) paths.push_back(app::to_valid_utf8(name));
    return paths;
}

std::vector<std::uint8_t> build_drop_files(const std::vector<std::string>& paths) {
    std::vector<std::uint8_t> block;
    put_u32(block, kDropFilesHeader);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 0);
    put_u32(block, 1);
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        std::string_view rest = path;
        while (!rest.empty()) {
            const app::Utf8Unit unit = app::decode_utf8(rest);
            rest.remove_prefix(unit.length);
            if (unit.code_point >= 0x10000) {
                put_u16(block, 0xD800 + ((unit.code_point - 0x10000) >> 10));
                put_u16(block, 0xDC00 + ((unit.code_point - 0x10000) & 0x3FF));
            } else {
                put_u16(block, unit.code_point);
            }
        }
        put_u16(block, 0);
    }
    put_u16(block, 0);
    return block;
}

std::string clipboard_paths_text(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) text += "\r\n";
        text += paths[i];
    }
    return text;
}

}  // namespace tarnwick::shell
