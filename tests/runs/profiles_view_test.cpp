// The engine's profiles file as the page is shown it: the values' own spelling, arrays of tables as
// read-only fields, and the digest of the bytes.
#include <gtest/gtest.h>

#include <cstdio>

#include "runs/profiles_file.h"
#include "support/temp_home.h"

namespace tarnwick::runs {
namespace {

using nlohmann::json;

class ProfilesView : public tarnwick::testing::TempHome {
protected:
    // Only names the path. Nothing exists there until a test writes it, so each test calls
    // `write_file` before reading.
    fs::path file() const { return root() / "profiles.toml"; }
};

// Gets the digest from the system's `sha256sum`, so the expected value doesn't come from the code
// under test. It returns an empty string if the pipe can't be opened or no line is read, and that
// never equals a real digest of 64 hex digits.
std::string sha256sum_of(const fs::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    // The digest opens the line and the file name follows, so a long path cut off by this buffer
    // does no harm: only the first 64 characters are kept.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::string(line).substr(0, 64) : "";
}

TEST_F(ProfilesView, ValuesKeepTheirSpellingAndArraysOfTablesAreReadOnly) {
    // Many values are spelled in ways a parsed number would lose: 0x1F would come back as 31,
    // 1_000 as 1000 and 2.50 as 2.5. The `[phase.inner]` table belongs to the first `[[phase]]`
    // element, not to the root.
    const std::string text =
        "# profiles\n"
        "port = 0x1F\n"
        "scale = 1e3\n"
        "big = 1_000\n"
        "when = 1979-05-27T07:32:00-08:00\n"
        "day = 1979-05-27\n"
        "on = true\n"
        "name = \"a\\tb\"\n"
        "list = [1, \"x\", [2.50]]\n"
        "inline = { k = 0o17, deep = { b = false } }\n"
        "[[phase]]\n"
        "model = \"m1\"\n"
        "[phase.inner]\n"
        "hidden = 1\n"
        "[[phase]]\n"
        "model = \"m2\"\n"
        "[fast]\n"
        "turns = -3\n";
    tarnwick::testing::write_file(file(), text);
    auto view = read_profiles_file_view(file().string());
    ASSERT_TRUE(view) << view.error().message();
    EXPECT_EQ((*view)["sha256"], sha256sum_of(file()));
    EXPECT_EQ((*view)["text"], text);
    // Numbers and dates are passed in as JSON strings to keep their spelling, while booleans are
    // real JSON booleans.
    const auto value = [](const char* kind, json v) { return json{{"kind", kind}, {"value", std::move(v)}}; };
    const auto field = [](const char* key, json v) { return json{{"key", key}, {"value", std::move(v)}}; };
    // Strings are decoded, unlike numbers: the file holds a backslash and a t in `name`, and the
    // view holds a tab. `phase` comes after the plain keys, marked read-only, and its first
    // element lists `model` alone, without the nested `inner` table.
    const json expected_fields = json::array({
        field("port", value("integer", "0x1F")),
        field("scale", value("float", "1e3")),
        field("big", value("integer", "1_000")),
        field("when", value("datetime", "1979-05-27T07:32:00-08:00")),
        field("day", value("datetime", "1979-05-27")),
        field("on", value("boolean", true)),
        field("name", value("string", "a\tb")),
        field("list", {{"kind", "array"},
                       {"items", json::array({value("integer", "1"),
                                              value("string", "x"),
                                              {{"kind", "array"},
                                               {"items", json::array({value("float", "2.50")})}}})}}),
        field("inline",
              {{"kind", "inlineTable"},
               {"entries",
                json::array(
                    {field("k", value("integer", "0o17")),
                     field("deep", {{"kind", "inlineTable"},
                                    {"entries", json::array({field("b", value("boolean", false))})}})})}}),
        {{"key", "phase"},
         {"value",
          {{"kind", "array"},
           {"items", json::array({{{"kind", "inlineTable"},
                                   {"entries", json::array({field("model", value("string", "m1"))})}},
                                  {{"kind", "inlineTable"},
                                   {"entries", json::array({field("model", value("string", "m2"))})}}})}}},
         {"readOnly", true}},
    });
    const json& root = (*view)["root"];
    // The sizes must match before the loop indexes both arrays. Comparing field by field then
    // names the index that differs instead of printing two whole trees.
    ASSERT_EQ(root["fields"].size(), expected_fields.size()) << root.dump();
    for (std::size_t i = 0; i < expected_fields.size(); ++i)
        EXPECT_EQ(root["fields"][i], expected_fields[i]) << i;
    // Only `fast` is listed as a table, since `phase` has already been given as a field. The value
    // -3 stays a string here too.
    EXPECT_EQ(root["tables"], json::parse(R"([{"key": "fast", "fields": [
        {"key": "turns", "value": {"kind": "integer", "value": "-3"}}], "tables": []}])"));
}

TEST_F(ProfilesView, TheDigestIsThatOfTheBytes) {
    // The empty text checks that no bytes still give a digest, and the second that the carriage
    // return is counted. The third is 70,001 bytes, more than 64 KiB, so a reader working in
    // blocks of that size or less needs several.
    for (const std::string& text :
         {std::string(), std::string("a = 1\r\n"), std::string(70000, '#') + "\n"}) {
        tarnwick::testing::write_file(file(), text);
        auto digest = sha256_of_file(file().string());
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, sha256sum_of(file())) << text.size();
    }
    // Nothing writes this path. A missing file must be an error of its own kind, distinct from the
    // empty file above, which has a valid digest.
    auto missing = sha256_of_file((root() / "none.toml").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(app_error_kind(missing.error()), "profilesFileMissing");
}

}  // namespace
}  // namespace tarnwick::runs
