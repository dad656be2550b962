/*
 * Sends the language commands by name through the dispatcher and compares their JSON answers. One
 * test follows a pack from an empty folder to a stored choice, and the other collects the
 * failures. Packs are written straight to disk between commands, so each answer has to come from
 * the files as they are at that moment.
 */
#include "editor/language/commands.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/dispatcher.h"
#include "support/temp_home.h"

namespace tarnwick::editor::language {
namespace {

using nlohmann::json;
using testing::KeptReply;
using testing::TempHome;
using testing::write_file;

// The five commands through the real dispatcher on a temporary maker's folder. The test program
// has no shipped packs beside it.
class LanguageCommands : public tarnwick::testing::Dispatching<TempHome> {};

TEST_F(LanguageCommands, ListLoadChooseAndReadTheChoiceBack) {
    EXPECT_EQ(value("languages_list"), json::array());
    // With nothing stored yet the answer is an empty id, not an error.
    EXPECT_EQ(value("language_get"), (json{{"id", ""}}));

    write_file(quorrel_home() / "languages" / "es-ES.json",
               R"({"name": "Español", "strings": {"language.title": "Idioma"}})");
    EXPECT_EQ(value("languages_list"), json::parse(R"([{"id":"es-ES","name":"Español","shipped":false}])"));
    EXPECT_EQ(value("language_load", {{"id", "es-ES"}}),
              json::parse(R"({"id":"es-ES","name":"Español","strings":{"language.title":"Idioma"}})"));

    // The id is sent with a space on each side and comes back without them from language_get.
    EXPECT_EQ(value("language_set", {{"id", " es-ES "}}), json(nullptr));
    EXPECT_EQ(value("language_get"), (json{{"id", "es-ES"}}));
}

TEST_F(LanguageCommands, FailuresAnswerTheApplicationError) {
    // An id that is really a path gets the same answer as a missing pack, with the id repeated as
    // it was given.
    const json missing = failure("language_load", {{"id", "../secrets"}});
    EXPECT_EQ(missing["kind"], "languageNotFound");
    EXPECT_EQ(missing["message"], "there is no language pack '../secrets'");

    write_file(quorrel_home() / "languages" / "xx.json", R"({"strings": {}})");
    const json invalid = failure("language_load", {{"id", "xx"}});
    EXPECT_EQ(invalid["kind"], "languageInvalid");
    EXPECT_EQ(invalid["message"], "language pack 'xx' cannot be read: no name");

    // With no shipped packs there is nothing to restore from, which is reported as an error
    // instead of an empty success.
    const json restore = failure("languages_restore_defaults");
    EXPECT_EQ(restore["kind"], "notImplemented");
    EXPECT_EQ(restore["data"], (json{{"0", "no shipped language directory was found"}}));

    // A missing or mistyped argument is the shell's text, naming the command and the key.
    for (const json& args : {json::object(), json{{"id", 3}}}) {
        auto got = answer("language_set", args);
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.json_text.find("language_set"), std::string::npos) << got.json_text;
        EXPECT_NE(got.json_text.find("id"), std::string::npos) << got.json_text;
    }
}

}  // namespace
}  // namespace tarnwick::editor::language
