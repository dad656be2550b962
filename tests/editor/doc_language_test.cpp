// doc_language and editor_languages through the dispatcher: an open document's language looked up
// again from its name, first line and the settings' file types of its root, told as doc_language
// when it changes, and every language listed for the page.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "support/temp_home.h"
#include "threads/record.h"

namespace tarnwick::testing {
namespace {

namespace docs = editor::documents;

// Gives each test a thread "t1" with one governed root and a sink that keeps doc_language payloads
// alone, so a test can compare the whole list without sorting out the events of opening and
// editing.
class DocLanguage : public AppFixture {
protected:
    DocLanguage() {
        // "repo" lies beside the "home" and "quorrel" folders named below, so what is written to
        // those does not show up under the root.
        root_ = fs::canonical(dir_.path()) / "repo";
        fs::create_directories(root_);
        threads::ThreadRecord thread;
        thread.id = "t1";
        thread.name = "languages";
        thread.roots.push_back({root_.string(), root_.string(), threads::Role::governed});
        EXPECT_TRUE(state_.threads.append_thread(thread));
        state_.documents.set_event_sink([this](const docs::DocumentEvent& event) {
            if (docs::event_name(event) != "doc_language") return;
            std::lock_guard guard(events_lock_);
            events_.push_back(docs::event_payload(event).dump());
        });
    }

    nlohmann::json args(std::string_view path) {
        return {{"threadId", "t1"}, {"root", root_.string()}, {"path", path}};
    }
    nlohmann::json open(std::string_view path) {
        return answer_value(answer("doc_open", "main", args(path)));
    }
    KeptReply::Answer language(std::string_view path) { return answer("doc_language", "main", args(path)); }
    // Sets the whole global value, so a pattern given by an earlier call is gone unless the new
    // value repeats it.
    void set_file_types(nlohmann::json value) {
        EXPECT_TRUE(answer("editor_settings_set", "main",
                           {{"scope", "global"}, {"key", "files.fileTypes"}, {"value", std::move(value)}})
                        .ok);
    }
    std::vector<std::string> take_events() {
        std::lock_guard guard(events_lock_);
        // The exchange leaves the list empty, so each check sees just the events told since the
        // one before it.
        return std::exchange(events_, {});
    }

    // Has to stay ahead of home_ and quorrel_: members are initialised in the order they are
    // declared, and both values are built from this path.
    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedEnv quorrel_{"QUORREL_HOME", (dir_.path() / "quorrel").string()};
    fs::path root_;
    std::mutex events_lock_;
    std::vector<std::string> events_;
};

TEST_F(DocLanguage, AFileThatIsNotOpenIsNotFound) {
    write_file(root_ / "a.py", "print(1)\n");
    const auto error = answer_error(language("a.py"));
    EXPECT_EQ(error["kind"], "editorNotFound");
    EXPECT_EQ(error["message"], "a.py is not open in thread 't1'");
    // A path that climbs out of the root gets its own kind, not the answer for a file that is
    // merely not open.
    EXPECT_EQ(answer_error(language("../a.py"))["kind"], "editorOutsideRoots");
}

TEST_F(DocLanguage, AFirstLineTypedInChangesTheLanguageOnceAndTellsIt) {
    // With no extension and no first line there is nothing to match, hence plaintext below.
    write_file(root_ / "tool", "");
    auto view = open("tool");
    EXPECT_EQ(view["language"], "plaintext");
    // Compared as raw text, which also pins that uiMode is left out, not written as null, when
    // there is none.
    EXPECT_EQ(language("tool").json_text, R"({"language":"plaintext","servers":[]})");
    EXPECT_TRUE(take_events().empty());
    const std::uint32_t doc = view["id"];
    // The inserted first line ends in CRLF, so the lookup has to match the interpreter with that
    // ending behind it.
    ASSERT_TRUE(answer("doc_edit", "main",
                       {{"doc", doc},
                        {"baseVersion", 0},
                        {"changes", {{{"from", 0}, {"to", 0}, {"insert", "#!/usr/bin/env node\r\nx()\n"}}}}})
                    .ok);
    // The answer's own text, keys in their order.
    EXPECT_EQ(
        language("tool").json_text,
        R"({"language":"javascript","uiMode":"JavaScript","servers":["vtsls","typescript-language-server","oxlint"]})");
    // The event carries the language and its mode but not the servers, which only the answer has.
    EXPECT_EQ(take_events(),
              (std::vector<std::string>{R"({"doc":)" + std::to_string(doc) +
                                        R"(,"language":"javascript","uiMode":"JavaScript"})"}));
    // The same lookup with nothing changed: the answer repeats and no second event is told.
    EXPECT_EQ(answer_value(language("tool"))["language"], "javascript");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(answer_value(answer("doc_snapshot", "main", {{"doc", doc}}))["language"], "javascript");
}

TEST_F(DocLanguage, TheSettingsFileTypesOfTheRootFollowEachChange) {
    write_file(root_ / "page.tmpl", "<p>{{ name }}</p>\n");
    write_file(root_ / "angular.json", "{}");
    const std::uint32_t doc = open("page.tmpl")["id"];
    EXPECT_EQ(answer_value(language("page.tmpl"))["language"], "plaintext");

    set_file_types({{"html", {{"patterns", {"*.tmpl"}}}}});
    const auto html = answer_value(language("page.tmpl"));
    EXPECT_EQ(html["language"], "html");
    // The answer names the Angular mode while the event checked next carries plain HTML, so the
    // two values are not interchangeable.
    EXPECT_EQ(html["uiMode"], "Angular Template");
    EXPECT_EQ(take_events(), (std::vector<std::string>{R"({"doc":)" + std::to_string(doc) +
                                                       R"(,"language":"html","uiMode":"HTML"})"}));
    // A file opened now, or asked about without opening it, gets the root's file types at once.
    write_file(root_ / "other.tmpl", "x\n");
    EXPECT_EQ(answer("doc_ui_mode", "main", args("other.tmpl")).json_text, R"("HTML")");
    EXPECT_EQ(open("other.tmpl")["language"], "html");

    // "*.tmpl" moves from html to xml because this value replaces the last one; taking "*.html"
    // from html has no bearing on page.tmpl.
    set_file_types({{"xml", {{"patterns", {"*.tmpl"}}}}, {"html", {{"removedPatterns", {"*.html"}}}}});
    EXPECT_EQ(answer_value(language("page.tmpl"))["language"], "xml");
    set_file_types(nlohmann::json::object());
    EXPECT_EQ(answer_value(language("page.tmpl"))["language"], "plaintext");
    // One event for html to xml and one for xml to plaintext. other.tmpl is open too and matched
    // the same patterns, but its language was not asked for again, so it adds none.
    EXPECT_EQ(take_events().size(), 2u);
}

TEST_F(DocLanguage, EveryLanguageIsListedEmbeddedFirst) {
    const auto listed = answer("editor_languages", "main");
    // The ordered form keeps the keys as they were written; plain nlohmann::json would sort them
    // and the comparison of the last entry would say nothing about their order.
    const auto all = nlohmann::ordered_json::parse(listed.json_text);
    ASSERT_TRUE(all.is_array());
    // An assert, because the indexing below needs the entries to be there. A language added to the
    // list changes this count and may shift the position checked next.
    ASSERT_EQ(all.size(), 76u);
    EXPECT_EQ(all.front()["id"], "asciidoc");
    EXPECT_EQ(all[22]["id"], "go.mod");
    EXPECT_EQ(all.back().dump(),
              R"({"id":"zig","name":"Zig","extensions":["zig","zon"],"uiMode":null,"lineComment":"//",)"
              R"("blockComment":null,"indent":{"tabSize":4,"insertSpaces":true},"languageServers":["zls"],)"
              R"("filenames":[],"firstLine":null})");
}

}  // namespace
}  // namespace tarnwick::testing
