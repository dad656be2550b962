// editor_settings_set through the real dispatcher: its scope is read by the settings rules, so the
// refusal is the invalid-args text around the enumeration reader's own reason.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "settings/generated/commands.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

class SettingsScopeDispatch : public AppFixture {};

TEST_F(SettingsScopeDispatch, ScopeRefusalsAreTheReadersText) {
    // Each entry misses the two accepted words in its own way: an unknown word, a capital letter,
    // null, a number, and objects that are empty, name both variants or give one a value.
    const std::vector<json> scopes = {"both",
                                      "Global",
                                      nullptr,
                                      1,
                                      json::object(),
                                      {{"global", nullptr}, {"project", nullptr}},
                                      {{"project", true}}};
    for (const auto& scope : scopes) {
        const json args = {{"scope", scope}, {"key", "editor.fontSize"}, {"value", 14}};
        // The expected reason comes from calling the reader directly on the same value, so the
        // dispatcher must pass its message on unchanged.
        const auto reason = editor::settings::read_settings_scope(scope);
        // error() may be read only after a failed result, so an accepted scope ends the test here.
        ASSERT_FALSE(reason) << scope.dump();
        expect_refused_args(answer("editor_settings_set", "main", args),
                            {"editor_settings_set", args, "scope", reason.error().message()});
    }
    // The loop would follow any rewording by the reader; this case pins the literal words.
    const json both = {{"scope", "both"}, {"key", "editor.fontSize"}, {"value", 14}};
    expect_refused_args(
        answer("editor_settings_set", "main", both),
        {"editor_settings_set", both, "scope", "unknown variant `both`, expected `global` or `project`"});
    // An absent key gets its own text, unlike the null above, which reaches the reader.
    const json missing = {{"key", "editor.fontSize"}, {"value", 14}};
    expect_refused_args(
        answer("editor_settings_set", "main", missing),
        {"editor_settings_set", missing, "scope", "command editor_settings_set missing required key scope"});
}

}  // namespace
}  // namespace tarnwick::testing
