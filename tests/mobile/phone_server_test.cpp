// The phone server over a real loopback socket, in front of a real application: the routes, the
// credential lock, the allow list and the desktop commands' own answers.
#include <sys/inotify.h>
#include <unistd.h>

#include <regex>

#include <httplib.h>

#include "app/application.h"
#include "app/dispatch.h"
#include "app/lifecycle.h"
#include "app/phone_commands.h"
#include "core/digest.h"
#include "mobile/server.h"
#include "shell/http/loopback_shell.h"
#include "support/dispatcher.h"
#include "support/kept_reply.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

// The device in the state holds only this text's digest, so the tests know the credential without
// pairing first.
constexpr std::string_view kCredential = "phone-credential-for-the-tests";
constexpr std::string_view kOwner = "owner@example.com";

// Uses the application's own phone access and writes a device straight into its state, so these
// tests do not depend on pairing. post() asks as a phone and desktop() as the front end, so the
// two answers can be compared.
class PhoneServer : public tarnwick::testing::Dispatching<TempHome> {
protected:
    // The device and the owner are set before the server starts, so the first request already
    // finds both. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        auto added = state_.mobile->change_state([](mobile::PersistedState& state) {
            // Filled by position: id, name, creation time, last use, digest, revoked. Several are
            // plain strings, so a changed order of the fields could still compile and put values
            // in the wrong place.
            state.devices.push_back(
                {"d1", "Phone", "2026-12-19T10:00:00Z", std::nullopt, app::sha256_hex(kCredential), false});
        });
        ASSERT_TRUE(added);
        // Without an owner no login matches, and the calls below would get 401 even with the right
        // credential.
        state_.mobile->set_owner_login(std::string(kOwner));
        app::attach_app(*state_.mobile, app_);
        auto started = mobile::start_mobile_server(state_.mobile, 0);
        ASSERT_TRUE(started) << started.error().message();
        server_ = std::move(*started);
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(60, 0);
        return c;
    }

    // The command goes into the path as given, without escaping, so a test can send a name such as
    // "task_state%20". An empty credential leaves the Authorization header out.
    httplib::Result post(std::string_view command, const std::string& body,
                         std::string_view credential = kCredential) const {
        httplib::Headers headers{{"tailscale-user-login", std::string(kOwner)}};
        if (!credential.empty()) headers.emplace("Authorization", "Bearer " + std::string(credential));
        return client().Post(("/api/invoke/" + std::string(command)).c_str(), headers, body,
                             "application/json");
    }

    // What the desktop front end receives for the same call.
    KeptReply::Answer desktop(std::string cmd, json args) {
        // The reply is shared between the command, which may answer later, and this method, which
        // waits up to 60 seconds for it.
        auto reply = std::make_shared<KeptReply>();
        EXPECT_TRUE(app::dispatch_command(
            app_, app::CommandCall(app::Invocation{std::move(cmd), "", std::move(args), reply})));
        return reply->wait(std::chrono::seconds(60));
    }

    // Parses without exceptions: a body that is no JSON gives a discarded value that fails the
    // comparison, instead of ending the test with a throw.
    static json body_of(const httplib::Result& res) { return json::parse(res->body, nullptr, false); }

    // As a member of the derived class it is destroyed before the base classes' members, so the
    // server stops while the application still exists.
    std::unique_ptr<mobile::MobileServerHandle> server_;
};

TEST_F(PhoneServer, HealthAnswersWithoutCredentialAndUnknownPathsAndMethodsAreRefused) {
    auto health = client().Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(body_of(health), json({{"ok", true}}));
    EXPECT_EQ(health->get_header_value("Content-Type"), "application/json");

    // These requests carry no credential and still get 404 and 405, not 401: path and method are
    // judged before the caller is.
    EXPECT_EQ(client().Get("/api/nothing")->status, 404);
    EXPECT_EQ(client().Post("/api/health", "", "text/plain")->status, 405);
    EXPECT_EQ(client().Get("/api/invoke/tasks_load")->status, 405);
}

TEST_F(PhoneServer, TheDesktopPageNeverReachesAPhone) {
    // The phone page answers only at "/", not under its own file name. "%2541" decodes once to
    // "%41", and decoding that again would give "A"; "%5C" is a backslash. Neither these nor the
    // dotted path may reach a file.
    for (const char* path : {"/index.html", "/mobile.html", "/mobile/index.html", "/mobile/no-such-file.js",
                             "/mobile/a/../mobile.html", "/mobile/%2541", "/mobile/a%5Cb"}) {
        auto res = client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        // An empty body shows that the desktop page is not sent along with the 404 either.
        EXPECT_EQ(res->body, "") << path;
    }
}

// Starts from the page and follows the names it contains, so a page that points to a script or
// style sheet the server does not have fails here, as would a wrong content type.
TEST_F(PhoneServer, TheRootIsThePhonePageWithItsScriptStyleManifestAndIconsUnderMobile) {
    auto page = client().Get("/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find(R"(<div id="root"></div>)"), std::string::npos) << page->body;
    std::vector<std::pair<std::string, std::string>> files = {
        {"/mobile/manifest.webmanifest", "application/manifest+json"},
        {"/mobile/icon-192.png", "image/png"},
        {"/mobile/icon-512.png", "image/png"},
        {"/mobile/apple-touch-icon.png", "image/png"}};
    // The script and the style sheet the page names, by their hashed names.
    for (const auto& [pattern, type] :
         {std::pair{R"(/mobile/mobile-[A-Za-z0-9_-]+\.js)", "text/javascript; charset=utf-8"},
          std::pair{R"(/mobile/mobile-[A-Za-z0-9_-]+\.css)", "text/css; charset=utf-8"}}) {
        // The hashed part of the name is not known beforehand, so it is read from the page; what
        // is found joins the list that the next loop requests.
        std::smatch found;
        ASSERT_TRUE(std::regex_search(page->body, found, std::regex(pattern))) << pattern;
        files.emplace_back(found.str(), type);
    }
    for (const auto& [path, type] : files) {
        auto res = client().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), type) << path;
        EXPECT_FALSE(res->body.empty()) << path;
        if (type == "image/png") {
            // The first bytes of every PNG file. They show that a real image came back and not a
            // text page under an image type.
            EXPECT_TRUE(res->body.starts_with("\x89PNG")) << path;
        }
    }
    auto manifest = json::parse(client().Get("/mobile/manifest.webmanifest")->body);
    EXPECT_EQ(manifest["name"], "tarnwick");
    // Points to the root, the one path that answers with the phone page, so an installed page
    // opens at the right place.
    EXPECT_EQ(manifest["start_url"], "/");
    EXPECT_EQ(manifest["display"], "standalone");
}

TEST_F(PhoneServer, ACommandAnswersTheDesktopCommandsJsonByteForByte) {
    // Adds a task first, so the lists compared below have content; two empty lists would match too
    // easily.
    auto added = post("task_add", R"({"text":"Write the phone page","priority":"high"})");
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 200) << added->body;

    // tasks_load takes no arguments, so a missing or blank body and any valid JSON, object or not,
    // are accepted alike.
    for (const char* body : {"", "  \r\n\t", "{}", "[1,2]", "\"text\"", "7"}) {
        auto res = post("tasks_load", body);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << body << ": " << res->body;
        auto expected = desktop("tasks_load", json::object());
        ASSERT_TRUE(expected.ok);
        // Compares the text and not the parsed JSON, so a different key order or number format
        // would be noticed.
        EXPECT_EQ(res->body, expected.json_text);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    }
}

// Sends well-formed and malformed arguments and checks the status, and for a 400 also the error
// object. The last lines check that an accepted call had its effect.
TEST_F(PhoneServer, ArgumentsAreReadByThePhonesRecord) {
    ASSERT_EQ(post("task_add", R"({"text":"One"})")->status, 200);
    // The id is read back from the list, not assumed, and then built into the bodies below.
    const std::uint64_t id = body_of(post("tasks_load", ""))[0]["id"].get<std::uint64_t>();
    const std::string task = std::to_string(id);

    struct Case {
        std::string command;
        std::string body;
        int status;
        std::string message;  // for 400
    };
    // A missing or repeated field, a negative or quoted id, an unknown spelling of the state and
    // broken JSON are refused. An unknown key is ignored, and an array gives the fields by
    // position: id first, then state. Where the expected message is empty, any text that is not
    // empty will do.
    const std::vector<Case> cases = {
        {"task_state", R"({"taskId":)" + task + "}", 400, "missing field `state`"},
        {"task_state", R"({"taskId":)" + task + R"(,"taskId":)" + task + R"(,"state":"done"})", 400,
         "duplicate field `taskId`"},
        {"task_state", R"({"taskId":-1,"state":"done"})", 400, ""},
        {"task_state", R"({"taskId":"1","state":"done"})", 400, ""},
        {"task_state", R"({"taskId":)" + task + R"(,"state":"Done"})", 400, ""},
        {"task_state", "{", 400, ""},
        {"task_state", R"({"taskId":)" + task + R"(,"state":"done","threadId":"x"})", 200, ""},
        {"task_state", "[" + task + R"(,"planned"])", 200, ""},
        {"task_read", R"({"taskId":999999})", 200, ""},
    };
    for (const auto& c : cases) {
        auto res = post(c.command, c.body);
        ASSERT_TRUE(res) << c.body;
        EXPECT_EQ(res->status, c.status) << c.body << ": " << res->body;
        if (c.status == 400) {
            const json got = body_of(res);
            EXPECT_EQ(got["kind"], "mobileBadRequest") << c.body;
            EXPECT_TRUE(got["message"].is_string() && !got["message"].get<std::string>().empty()) << c.body;
            if (!c.message.empty()) {
                EXPECT_EQ(got["message"], c.message);
            }
        }
    }
    // A task that does not exist is no error for this command: the answer is 200 with null.
    EXPECT_EQ(post("task_read", R"({"taskId":999999})")->body, "null");
    // The array form reached the same operation: the task is planned now.
    EXPECT_EQ(body_of(post("task_read", "{\"taskId\":" + task + "}"))["state"], "planned");
}

TEST_F(PhoneServer, CommandsOffTheListAndCallersWithoutCredentialAreRefused) {
    // All of these carry a valid credential, so the 403 comes from the list and not from the
    // login. Names must match exactly: another case or an escaped trailing blank is enough to be
    // refused.
    for (const char* command : {"vcs_write_patch", "tasks_purge", "Task_state", "task_state%20", "no_such"}) {
        auto res = post(command, R"({"taskId":1,"state":"done"})");
        ASSERT_TRUE(res) << command;
        EXPECT_EQ(res->status, 403) << command;
        EXPECT_EQ(body_of(res), json({{"kind", "mobileNotAllowed"}})) << command;
    }
    // The empty credential sends no header at all, the other one a wrong value; both get the same
    // answer.
    for (std::string_view credential : {std::string_view(), std::string_view("wrong")}) {
        auto res = post("tasks_load", "", credential);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401);
        EXPECT_EQ(body_of(res), json({{"kind", "mobileUnauthorized"}}));
    }
    // The cookie carries the credential too; a revoked device's does not count.
    httplib::Headers cookie{{"Cookie", "other=1; twm_cred=" + std::string(kCredential)},
                            {"tailscale-user-login", std::string(kOwner)}};
    EXPECT_EQ(client().Post("/api/invoke/tasks_load", cookie, "", "application/json")->status, 200);
    // Changes the state under the running server. The credential still matches its digest, so the
    // 401 that follows comes from the revoked flag alone and shows that it is checked on the next
    // request.
    ASSERT_TRUE(state_.mobile->change_state([](mobile::PersistedState& s) { s.devices[0].revoked = true; }));
    EXPECT_EQ(post("tasks_load", "")->status, 401);
}

TEST_F(PhoneServer, AFailingCommandAnswersTheApplicationErrorAsTheDesktopDoes) {
    auto res = post("launch_sets", R"({"projectId":"no-such-project"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    // The same failing call is made through the desktop path, so the phone's error body is held to
    // what the front end really gets.
    auto expected = desktop("launch_sets", json({{"projectId", "no-such-project"}}));
    ASSERT_FALSE(expected.ok);
    EXPECT_EQ(res->body, expected.json_text);
    EXPECT_EQ(body_of(res)["kind"], "projectMissing");
}

TEST_F(PhoneServer, BodiesAreCappedAtTwoMebibytes) {
    // Two quotes and kMaxPhoneBody - 2 letters make exactly the limit, which must still pass. The
    // blank added below leaves the JSON valid, so the 413 can only come from the length.
    const std::string at_cap = "\"" + std::string(mobile::kMaxPhoneBody - 2, 'a') + "\"";
    auto fits = post("tasks_load", at_cap);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200);
    auto over = post("tasks_load", at_cap + " ");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
}

TEST_F(PhoneServer, WithoutAnInvokerCommandsAreUnavailable) {
    // A second access that has a device and an owner but was not attached to an application. The
    // credential is therefore accepted, and the 503 is about the missing invoker, not the caller.
    auto bare = std::make_shared<mobile::MobileAccess>(root() / "bare" / "state.json", [] { return 0ull; });
    ASSERT_TRUE(bare->change_state([](mobile::PersistedState& s) {
        s.devices.push_back(
            {"d", "P", "2026-12-19T10:00:00Z", std::nullopt, app::sha256_hex(kCredential), false});
    }));
    bare->set_owner_login(std::string(kOwner));
    auto started = mobile::start_mobile_server(bare, 0);
    ASSERT_TRUE(started);
    httplib::Client c("127.0.0.1", (*started)->port());
    auto res = c.Post("/api/invoke/tasks_load",
                      {{"Authorization", "Bearer " + std::string(kCredential)},
                       {"tailscale-user-login", std::string(kOwner)}},
                      "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(json::parse(res->body), json({{"kind", "mobileUnavailable"}}));
    // The page comes with the attached application too: without it the root has nothing to serve.
    EXPECT_EQ(c.Get("/")->status, 404);
}

TEST_F(PhoneServer, TheStartUpHookAttachesTheApplication) {
    // Undoes a part of what SetUp attached. The 503 that follows proves it, so the 200 at the end
    // must be the work of the start-up step.
    state_.mobile->set_invoker(nullptr);
    EXPECT_EQ(post("tasks_load", "")->status, 503);
    std::vector<app::LifecycleStep> mobile_steps;
    // Runs just the step named [mobile], so the invoker cannot come from another part of the
    // start-up.
    for (const auto& step : app::startup_steps())
        if (step.name == "[mobile]") mobile_steps.push_back(step);
    app::run_steps(app_, mobile_steps);
    EXPECT_EQ(post("tasks_load", "")->status, 200);
}

TEST_F(PhoneServer, ABusyPortIsTheStartsAnswer) {
    // The fixture's server still holds this port. The second start must report the failure as a
    // result, without throwing and without moving to another port.
    auto again = mobile::start_mobile_server(state_.mobile, server_->port());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind_name(), "ioError");
}

// Language pack ids from a phone name a file of the packs folder and nothing else. The outside file
// is watched with inotify: not one open of it may happen.
TEST_F(PhoneServer, LanguagePackIdsReachNoFileOutsideThePacksFolder) {
    const fs::path packs = quorrel_home() / "languages";
    const fs::path outside = root() / "secret.json";
    write_file(outside, R"({"name":"Secret","strings":{}})");
    write_file(packs / "de.json", R"({"name":"Deutsch","strings":{"a":"b"}})");
    // A name inside the folder whose target lies outside: looking at the id alone would not catch
    // it.
    fs::create_symlink(outside, packs / "linked.json");
    fs::create_directories(packs / "a");
    // This file exists, so the refusal of "a/b" below is about the separator in the id and not
    // about a missing file.
    write_file(packs / "a" / "b.json", R"({"name":"Nested","strings":{}})");

    // Non-blocking, so the read at the end returns at once when no event is waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set after the file was written, as writing opens it too. The watch follows the file itself,
    // so an open through the link would be reported as well.
    ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN), 0);

    const std::string rel_secret = "../../" + outside.filename().stem().string();
    // A relative climb, the parent folder, a nested and an absolute path, an id with a NUL inside
    // (the length 3 keeps it), the link, and a plain name without a file in the folder. All get
    // the same error kind.
    for (const std::string& id : {rel_secret, std::string(".."), std::string("a/b"), std::string("/etc/x"),
                                  std::string("x\0y", 3), std::string("linked"), outside.stem().string()}) {
        auto res = post("language_load", json({{"id", id}}).dump());
        ASSERT_TRUE(res) << id;
        EXPECT_EQ(res->status, 422) << id << ": " << res->body;
        EXPECT_EQ(body_of(res)["kind"], "languageNotFound") << id;
    }
    char events[4096];
    // A result below zero means that no open was recorded during any of the requests above.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the outside file was opened";
    ::close(watch);

    // The counter-check: an ordinary id is found, so the refusals above do not come from a folder
    // that is not read at all.
    auto de = post("language_load", R"({"id":"de"})");
    ASSERT_EQ(de->status, 200) << de->body;
    EXPECT_EQ(body_of(de)["name"], "Deutsch");
}

TEST(PhoneAsset, ResolvesThePhonePageAndNeverTheDesktopPage) {
    // std::less<> lets find() take the string_view key directly, without building a string.
    const std::map<std::string, std::string, std::less<>> files = {{"index.html", "<desktop>"},
                                                                   {"mobile.html", "<phone>"},
                                                                   {"mobile/app.js", "js"},
                                                                   {"mobile/guide/index.html", "guide"}};
    // Like the embedded table, an unknown name answers the desktop page.
    auto lookup = [&](std::string_view key) -> std::optional<mobile::PhoneAsset> {
        auto it = files.find(key);
        // An unknown name still gives a page, so phone_asset cannot rely on an empty answer to
        // notice that a file is missing.
        return mobile::PhoneAsset{it == files.end() ? "<desktop>" : it->second, "text/html"};
    };
    // Leading slashes are dropped, and a name without a file is tried as a folder's index.html or
    // with ".html". "..", '%', a backslash and a NUL are refused outright; the length 15 keeps the
    // NUL behind the 14 characters of "/mobile/app.js". A path of several slashes is not the root.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/", "<phone>"},
        {"/mobile/app.js", "js"},
        {"//mobile/app.js", "js"},
        {"/mobile/guide", "guide"},
        {"mobile", "<phone>"},  // the key with ".html"
        {"/index.html", std::nullopt},
        {"/mobile/none.js", std::nullopt},
        {"///", std::nullopt},
        {"/mobile/../mobile.html", std::nullopt},
        {"/mobile/%41", std::nullopt},
        {"/mobile\\app.js", std::nullopt},
        {std::string("/mobile/app.js\0", 15), std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        auto got = mobile::phone_asset(path, lookup);
        EXPECT_EQ(got ? std::optional(got->bytes) : std::nullopt, expected) << path;
    }
}

}  // namespace
}  // namespace tarnwick::testing
