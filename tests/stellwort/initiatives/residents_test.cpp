// The access the preferences give, the origins a list is matched against, and the cache's reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "stellwort/initiatives/listing.h"
#include "stellwort/initiatives/residents.h"
#include "support/temp_home.h"

namespace tarnwick::stellwort::initiatives {
namespace {

using tarnwick::testing::write_file;

// Makes its repositories with the real git program, so origins are read from genuine git
// configuration.
class ResidentParts : public tarnwick::testing::TempHome {
protected:
    // A repository whose remote `origin` is the given URL, which may end in line breaks.
    fs::path repository(const std::string& name, const std::string& url) {
        const fs::path folder = home() / name;
        fs::create_directories(folder);
        // Each command is copied because the git prefix is inserted into it. The arguments go to
        // the process as a list, without a shell, so a line break in the URL needs no quoting. The
        // URL is set as a plain configuration value.
        for (std::vector<std::string> argv : {std::vector<std::string>{"init", "-q"},
                                              std::vector<std::string>{"config", "remote.origin.url", url}}) {
            argv.insert(argv.begin(), {"git", "-C", folder.string()});
            const auto run = platform::run_and_capture({.argv = argv});
            EXPECT_TRUE(run && run->status.as_code() == 0) << url;
        }
        return folder;
    }
};

// An absent priority or project is written as null, while an absent localProject or description
// leaves out its key, so readers can rely on the first two keys being there.
TEST(ResidentItem, NullsForNoPriorityOrProjectAndNoLocalProjectKey) {
    const Resident bare{.id = "i1",
                        .title = "T",
                        .state = "open",
                        .priority = {},
                        .project = {},
                        .edition = -3,
                        .updated_at = "2026-12-19T20:00:00Z",
                        .local_project = {},
                        .description = {}};
    // The keys keep this order and are not sorted. The state open and the negative edition pass
    // through unchecked.
    EXPECT_EQ(to_json(bare).dump(), R"({"id":"i1","title":"T","state":"open","priority":null,"project":null,)"
                                    R"("edition":-3,"updatedAt":"2026-12-19T20:00:00Z"})");
    Resident full = bare;
    full.priority = "high";
    full.project = "https://git.example/shop";
    // The largest signed 64-bit value has to come out digit for digit; on the way through a double
    // it would be rounded to 9223372036854775808.
    full.edition = 9223372036854775807;
    full.local_project = "/work/shop";
    EXPECT_EQ(
        to_json(full).dump(),
        R"({"id":"i1","title":"T","state":"open","priority":"high","project":"https://git.example/shop",)"
        R"("edition":9223372036854775807,"updatedAt":"2026-12-19T20:00:00Z","localProject":"/work/shop"})");
}

// White space around the address, the path and the token is dropped before they are judged, so a
// value of blanks counts as none.
TEST_F(ResidentParts, AccessNeedsAnAddressAndATokenFileThatHoldsOne) {
    write_file(home() / "token", "tok-1\r\n");
    write_file(home() / "blank", " \n");
    struct Case {
        std::optional<std::string> url, path;
        std::optional<std::string> token;  // none: no access
    };
    const std::string token = (home() / "token").string();
    // Only the first case gives access. The others lack one thing each: the address, blank or
    // unset, the path, the file, or a token in it.
    const std::vector<Case> cases{
        {" https://s/ \t", " " + token + " ", "tok-1"},
        {"   ", token, std::nullopt},
        {std::nullopt, token, std::nullopt},
        {"https://s", std::nullopt, std::nullopt},
        {"https://s", (home() / "missing").string(), std::nullopt},
        {"https://s", (home() / "blank").string(), std::nullopt},
    };
    for (const auto& c : cases) {
        machine::Preferences preferences;
        preferences.stellwort_url = c.url;
        preferences.stellwort_client_token_path = c.path;
        const auto access = read_stellwort_access(preferences);
        // Both sides must agree before either is dereferenced below, so a mismatch ends the test
        // here.
        ASSERT_EQ(access.has_value(), c.token.has_value()) << c.url.value_or("-");
        if (!access) continue;
        EXPECT_EQ(access->token, *c.token);
        EXPECT_EQ(access->url, "https://s/");  // trailing slashes are the client's to drop
    }
}

// A match needs the same bytes, apart from a carriage return at the end of the configured URL.
// Where two folders share an origin, the first in the list given to ProjectOrigins wins.
TEST_F(ResidentParts, AProjectMatchesItsOriginByteForByteTheNewestFirst) {
    const fs::path crlf = repository("crlf", "https://g/a\r");
    const fs::path twice = repository("twice", "https://g/b\n");
    const fs::path plain = repository("plain", "https://g/c.git");
    const fs::path newer = repository("newer", "https://g/c.git");
    fs::create_directories(home() / "no-repo");
    // The list runs from newest to oldest. A missing folder and one without a repository come
    // first, to show that they are passed over and do not end the search. newer stands before
    // plain although it was created later, so the position in the list decides.
    ProjectOrigins origins({(home() / "gone").string(), (home() / "no-repo").string(), crlf.string(),
                            twice.string(), newer.string(), plain.string()});
    EXPECT_EQ(origins.local_project("https://g/a"), crlf.string());
    // The configured URL ends in a line feed of its own, which is not dropped, so it differs from
    // the address asked for.
    EXPECT_EQ(origins.local_project("https://g/b"), std::nullopt);
    EXPECT_EQ(origins.local_project("https://g/c.git"), newer.string());
    // The ending .git is part of the address; leaving it off finds nothing.
    EXPECT_EQ(origins.local_project("https://g/c"), std::nullopt);
    EXPECT_EQ(origins.local_project(std::nullopt), std::nullopt);
}

// The reader accepts a cache whole or not at all, so a damaged file never yields part of a list.
TEST_F(ResidentParts, ACacheThatDoesNotReadWhollyIsNoCache) {
    const fs::path file = data_dir() / "stellwort" / "initiatives.json";
    // A cached item holds more than a listed one, such as archived and the names of who created
    // and updated it, but no description.
    const std::string item =
        R"({"id":"i","title":"t","state":"s","priority":null,"project":"p","archived":false,"edition":2,)"
        R"("createdAt":"c","createdBy":"a","updatedAt":"u","updatedBy":"b"})";
    // The item is filled by position, in the order of the keys in the text above; nullopt is the
    // priority and is written as null.
    const ResidentsCache cache{"https://s/",
                               "2028-02-29T23:59:59Z",
                               {{"i", "t", "s", std::nullopt, "p", false, 2, "c", "a", "u", "b"}}};
    ASSERT_TRUE(write_residents_cache(file, cache));
    EXPECT_EQ(tarnwick::testing::read_file(file),
              R"({"stellwortUrl":"https://s/","readAt":"2028-02-29T23:59:59Z","items":[)" + item + "]}");
    ASSERT_TRUE(read_residents_cache(file));
    EXPECT_EQ(read_residents_cache(file)->items[0].edition, 2);

    // In turn: the address missing, text after the end, a key given twice, an item without its
    // required members, and a file cut off in the middle of a key.
    const std::vector<std::string> unread{
        R"({"readAt":"r","items":[]})",
        R"({"stellwortUrl":"u","readAt":"r","items":[]})" + std::string("x"),
        R"({"stellwortUrl":"u","stellwortUrl":"v","readAt":"r","items":[]})",
        R"({"stellwortUrl":"u","readAt":"r","items":[{"id":"i"}]})",
        R"({"stellwortUrl":"u","readAt":"r","it)",
    };
    for (const auto& text : unread) {
        write_file(file, text);
        EXPECT_FALSE(read_residents_cache(file)) << text;
    }
    // An array with the three values in order is read like the object with names.
    write_file(file, R"(["u","r",[]])");
    EXPECT_TRUE(read_residents_cache(file));
}

}  // namespace
}  // namespace tarnwick::stellwort::initiatives
