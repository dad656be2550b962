// The clipboard's DROPFILES block, read and written without a clipboard.
#include "shell/drop_files.h"

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts both numbers in low byte first, the offset in bytes 0 to 3 and the wide flag in 16 to 19,
// and leaves 4 to 15 zero. An offset of 400 (0x190) gives 0x90, 0x01, 0, 0.
Bytes header(std::uint32_t offset, std::uint32_t wide) {
    Bytes block(20, 0);
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        block[16 + i] = static_cast<std::uint8_t>(wide >> (8 * i));
    }
    return block;
}

// Adds no ending zeros itself, so each caller's view has to include those the case needs.
Bytes wide(std::u16string_view units) {
    Bytes block = header(20, 1);
    for (const char16_t unit : units) {
        block.push_back(static_cast<std::uint8_t>(unit));
        block.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return block;
}

Bytes narrow(std::string_view bytes) {
    Bytes block = header(20, 0);
    block.insert(block.end(), bytes.begin(), bytes.end());
    return block;
}

TEST(DropFiles, ReadsBothFormsAndEndsAtTheFirstEmptyName) {
    struct Case {
        std::string name;
        Bytes block;
        std::vector<std::string> paths;
    };
    // Built from the bare literal, the view stops at the first zero: 22 bytes, header and "a".
    // Cutting to 19 then takes the last byte of the wide flag.
    Bytes short_block = wide(u"a\0\0");
    short_block.resize(19);
    Bytes offset_at_end = header(24, 1);
    // The padding makes the size exactly the offset, so not one byte is left for names.
    offset_at_end.resize(24);
    Bytes odd = wide(std::u16string_view(u"C:\\x\0\0", 6));
    odd.push_back(0x41);
    // The explicit lengths keep the zeros inside the literals: 12 units, a zero, 5 units and two
    // zeros make the 20 of the two wide names. A last name without its zero is dropped when wide
    // but kept when narrow.
    const std::vector<Case> cases = {
        {"19 bytes", short_block, {}},
        {"offset equal to the size", offset_at_end, {}},
        {"offset past the size", header(400, 1), {}},
        {"two wide names",
         wide(std::u16string_view(u"C:\\a b\\x.txt\0D:\\%y\0\0", 20)),
         {"C:\\a b\\x.txt", "D:\\%y"}},
        {"non-ASCII and a pair", wide(std::u16string_view(u"\u00f1\U0001F600\0\0", 5)), {"ñ😀"}},
        {"unpaired surrogate", wide(std::u16string_view(u"a\xD800z\0\0", 5)), {"a\uFFFDz"}},
        {"wide name without its zero is dropped", wide(std::u16string_view(u"one\0two", 7)), {"one"}},
        {"a trailing odd byte is ignored", odd, {"C:\\x"}},
        {"empty name ends the list", wide(std::u16string_view(u"a\0\0b\0\0", 6)), {"a"}},
        {"narrow names", narrow(std::string_view("/a\0/b c\0\0", 9)), {"/a", "/b c"}},
        {"narrow invalid UTF-8", narrow(std::string_view("x\xff\0\0", 4)), {"x\uFFFD"}},
        {"narrow name without its zero is kept", narrow(std::string_view("a\0last", 6)), {"a", "last"}},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::parse_drop_files(c.block), c.paths) << c.name;
}

TEST(DropFiles, BuildsTheWideBlockAndReadsItBack) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> read;
        std::size_t size;
    };
    // Sizes are the header plus two bytes a unit, counting one zero after each name and one for
    // the list: 6 + 8 + 3 units in the first case. An empty path is skipped, since written out it
    // would end the list early. No paths still leave one zero unit, hence 22.
    const std::vector<Case> cases = {
        {{"/a b/x", "/ñ/%.txt"}, {"/a b/x", "/ñ/%.txt"}, 20 + 2 * (6 + 8 + 3)},
        {{"", "/one"}, {"/one"}, 20 + 2 * (4 + 2)},
        {{"/😀"}, {"/😀"}, 20 + 2 * (3 + 2)},
        {{}, {}, 22},
    };
    for (const Case& c : cases) {
        const Bytes block = shell::build_drop_files(c.paths);
        EXPECT_EQ(block.size(), c.size) << c.paths.size();
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 20), header(20, 1));
        EXPECT_EQ(shell::parse_drop_files(block), c.read);
    }
    EXPECT_EQ(shell::build_drop_files({"", "ab"}), wide(std::u16string_view(u"ab\0\0", 4)));
    // The line end goes between paths, not after the last.
    EXPECT_EQ(shell::clipboard_paths_text({"/a", "/b"}), "/a\r\n/b");
    EXPECT_EQ(shell::clipboard_paths_text({"/a"}), "/a");
}

}  // namespace
}  // namespace tarnwick::testing
