// Exported colour schemes: written whole over the chosen .icls file, refused past the limit, when
// not UTF-8, or (through the command) when the path is not an .icls file, with nothing written.
#include "settings/scheme_export.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::editor::settings {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::read_file;
using tarnwick::testing::write_file;

class SchemeExport : public tarnwick::testing::TempHome {};

TEST_F(SchemeExport, WritesTheTextOverTheFile) {
    const fs::path file = home() / "schemes" / "Dusk.icls";
    ASSERT_TRUE(write_scheme_file(file, "<scheme name=\"old\"/>"));
    ASSERT_TRUE(write_scheme_file(file, "<scheme name=\"Dusk\"/>\n"));
    EXPECT_EQ(read_file(file), "<scheme name=\"Dusk\"/>\n");
}

TEST_F(SchemeExport, RefusesTooLargeOrNotTextAndLeavesTheFile) {
    const fs::path file = home() / "Dusk.icls";
    write_file(file, "kept");
    const auto large = write_scheme_file(file, std::string(kSchemeFileLimit + 1, 'x'));
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().kind_name(), "fileTooLarge");
    const auto binary = write_scheme_file(file, std::string("\xff\xfe", 2));
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().kind_name(), "fileNotText");
    EXPECT_EQ(read_file(file), "kept");
}

TEST(SchemeFileName, IsAnIclsFile) {
    for (const char* yes : {"/a/Dusk.icls", "/a/DUSK.ICLS", "/a/b.c.icls"})
        EXPECT_TRUE(is_scheme_file_name(yes)) << yes;
    for (const char* no : {"/a/Dusk.xml", "/a/.icls", "/a/icls", "/a/Dusk.icls.sh"})
        EXPECT_FALSE(is_scheme_file_name(no)) << no;
}

}  // namespace
}  // namespace tarnwick::editor::settings
