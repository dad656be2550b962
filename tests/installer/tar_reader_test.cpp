// The tar reader on archives GNU tar wrote, some with a header field changed and its checksum made
// right again, fed whole and in small pieces.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "installer/archive_fixture.h"
#include "installer/tar_reader.h"

namespace tarnwick::installer::archive_testing {
namespace {

// The number parser is tried alone first; the other tests have tar write an archive, alter chosen
// bytes and run it through TarReader into a folder. with_field repairs the checksum after a
// change, so the reader gets past that check and judges the changed field itself. unpack stops at
// the first refused piece and otherwise returns what finish() says, so both errors in the stream
// and an early end show in its result.
TEST(TarNumbers, OctalAndBase256) {
    using namespace std::literals;
    struct Case {
        std::string_view field;
        std::optional<std::uint64_t> value;
    };
    // The `sv` suffix keeps the NULs inside the fields. Blank or NUL fields mean 0, and 8 and 9
    // are not octal. A first byte of 0x80 marks base 256: the 2 with four bytes after it is 2 *
    // 256^4, or 2 << 32. The 1 with ten bytes after it and the long row of sevens do not fit in 64
    // bits and are refused.
    for (const auto& c : std::initializer_list<Case>{
             {"0000644\0"sv, 0644},
             {"  01234\0 "sv, 01234},
             {"\0\0\0\0"sv, 0},
             {"        "sv, 0},
             {"0000089\0"sv, std::nullopt},
             {"\x80\0\0\0\0\0\0\x02\0\0\0\0"sv, std::uint64_t{2} << 32},
             {"\x80\x01\0\0\0\0\0\0\0\0\0\0"sv, std::nullopt},
             {"7777777777777777777777"sv, std::nullopt},
         }) {
        auto value = parse_tar_number(c.field);
        if (c.value) {
            EXPECT_EQ(value, *c.value);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message(), "tar: a number in a header is not valid");
        }
    }
}

class TarReaderTest : public ArchiveTest {
protected:
    // A field of the header at `header` replaced, and the header's checksum written again.
    static std::string with_field(std::string tar, std::size_t header, std::size_t offset,
                                  std::string_view value) {
        // Replaces as many bytes as it inserts, so all later offsets in the archive stay right.
        tar.replace(header + offset, value.size(), value);
        // The sum covers the 512 header bytes as unsigned values, with the checksum's own eight
        // counted as blanks (32).
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? 32u : static_cast<unsigned char>(tar[header + i]);
        // Six digits always suffice: 512 * 255 is 130560, octal 377000. With the closing NUL that
        // makes seven bytes.
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%06o", sum);
        // The field is six digits, a NUL and a blank; the explicit length keeps the NUL from
        // ending the string.
        tar.replace(header + 148, 8, std::string(checksum, 6) + std::string("\0 ", 2));
        return tar;
    }

    Unpacked<> unpack(std::string_view tar, std::size_t piece = std::string_view::npos) {
        auto target = UnpackTarget::open(fresh("out"));
        if (!target) return std::unexpected(target.error());
        TarReader reader(*target);
        // With the default piece, substr takes everything and the addition lands past the end, so
        // the loop runs once. An empty archive goes straight to finish().
        for (std::size_t at = 0; at < tar.size(); at += piece) {
            auto fed = reader.feed(tar.substr(at, piece));
            if (!fed) return fed;
        }
        return reader.finish();
    }
    fs::path out() const { return dir() / "out"; }
    static Unpacked<> refused(std::string message) {
        return std::unexpected(errors::install_archive_invalid(std::move(message)));
    }
};

TEST_F(TarReaderTest, PiecesOfAnySizeGiveTheSameFiles) {
    // The file `a` has 13893 bytes and so spans 28 blocks; pieces of 1 and 7 bytes split headers
    // as well as data.
    sh("mkdir -p s && seq 1 3000 > s/a && printf b > s/b && tar --format=gnu -C s -cf t.tar a b");
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::string_view::npos}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(unpack(bytes("t.tar"), piece), Unpacked<>{});
        sh("diff -r s out");
    }
}

TEST_F(TarReaderTest, WhereTheArchiveEnds) {
    sh("mkdir -p s && printf hello > s/f && seq 1 1000 > s/g && tar --format=gnu -C s -cf t.tar f g");
    const auto tar = bytes("t.tar");
    const std::size_t second = 1024;  // f's header and its one block of data
    // The numbers 1 to 1000 take 3893 bytes, padded to eight blocks or 4096, after a 512-byte
    // header.
    const std::size_t end = second + 512 + 4096;
    // Without zero blocks, and with anything after the first one.
    EXPECT_EQ(unpack(tar.substr(0, end)), Unpacked<>{});
    // One zero block is enough to end the archive; what follows it is not read as a header.
    EXPECT_EQ(unpack(tar.substr(0, end + 512) + "anything at all"), Unpacked<>{});
    EXPECT_EQ(unpack(tar.substr(0, second + 100)), refused("tar: the data ends in the middle of a header"));
    EXPECT_EQ(unpack(tar.substr(0, second + 600)), refused("tar: the data ends in the middle of an entry"));
    // Only a byte of padding is gone and g's data is complete, yet the entry counts as cut off.
    EXPECT_EQ(unpack(tar.substr(0, end - 1)), refused("tar: the data ends in the middle of an entry"));
}

TEST_F(TarReaderTest, HeaderFieldsAsTheFormatsWriteThem) {
    sh("mkdir -p s && printf hello > s/f && tar --format=gnu -C s -cf gnu.tar f && "
       "tar --format=ustar -C s -cf ustar.tar f");
    const auto gnu = bytes("gnu.tar");
    auto altered = gnu;
    // Changed without repairing the checksum, unlike the cases below.
    altered[0] = 'g';
    EXPECT_EQ(unpack(altered), refused("tar: the checksum of a header does not match"));

    // A base-256 size; GNU headers never read the prefix area; a name ending in "/" is a folder.
    EXPECT_EQ(unpack(with_field(gnu, 0, 124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x05", 12))), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out() / "f"), "hello");
    EXPECT_EQ(unpack(with_field(gnu, 0, 345, "junk")), Unpacked<>{});
    EXPECT_EQ(listing(out()), std::vector<std::string>{"f"});
    // In a ustar header the same bytes at 345 are a prefix, joined to the name with a slash: `a/b`
    // and `f`.
    EXPECT_EQ(unpack(with_field(bytes("ustar.tar"), 0, 345, std::string("a/b\0", 4))), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out() / "a/b/f"), "hello");
    EXPECT_EQ(unpack(with_field(gnu, 0, 0, std::string("d/\0", 3))), Unpacked<>{});
    // The type still says regular file; the slash at the end of the name alone makes it a folder.
    EXPECT_TRUE(fs::is_directory(out() / "d"));
    EXPECT_EQ(listing(out()), std::vector<std::string>{"d"});

    EXPECT_EQ(unpack(with_field(gnu, 0, 100, "0009999")), refused("tar: a number in a header is not valid"));
    EXPECT_EQ(unpack(with_field(gnu, 0, 156, "Z")), refused("tar: an entry of type 'Z' is not supported"));
    // A type that cannot be printed is escaped in the message.
    EXPECT_EQ(unpack(with_field(gnu, 0, 156, "\x01")),
              refused("tar: an entry of type '\\u{1}' is not supported"));
    EXPECT_EQ(unpack(with_field(gnu, 0, 0, std::string(".\0", 2))), refused("tar: a file without a name"));
}

TEST_F(TarReaderTest, PaxRecordsAreCheckedAndUsed) {
    sh("mkdir -p s && printf hello > s/f && tar --format=pax --pax-option=comment:=x -C s -cf t.tar f");
    const auto tar = bytes("t.tar");
    // Makes sure that tar really wrote an extended header first; the offsets below depend on it.
    ASSERT_EQ(tar[156], 'x');
    ASSERT_EQ(unpack(tar), Unpacked<>{});
    EXPECT_EQ(testing::read_file(out() / "f"), "hello");
    // The first record's length made shorter than its own digits.
    auto shorter = tar;
    // The records start after the 512-byte header, each with its length in decimal, counting the
    // digits themselves: `13 comment=x` and its line end are 13 bytes. A blank over the second
    // digit would turn 13 into 1. The header's checksum does not cover the records, so it needs no
    // repair.
    shorter[512 + 1] = ' ';
    EXPECT_EQ(unpack(shorter), refused("tar: an extended header is not valid"));
    // The record's "=" gone.
    auto no_equals = tar;
    // The search starts at 512 to skip the header and find the first record's own sign.
    no_equals[tar.find('=', 512)] = '_';
    EXPECT_EQ(unpack(no_equals), refused("tar: an extended header is not valid"));
}

}  // namespace
}  // namespace tarnwick::installer::archive_testing
