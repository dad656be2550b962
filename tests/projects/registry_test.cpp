/*
 * Checks the list of open projects in memory against the states stored on disk. One folder can be
 * reached through a link, `..` or a trailing slash, and must still count as one place. A project
 * pushed out of the list is also saved as closed, so the tests that look at this store its state
 * first. The last tests cover the locks and the announcement of a changed list.
 */
#include "projects/registry.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

using testing::ProjectsTest;
using testing::write_file;

class Registry : public ProjectsTest {
protected:
    // A stored state at `root`.
    void store(const std::string& id, const fs::path& root, bool open = true,
               std::optional<std::string> opened_at = std::nullopt) {
        ASSERT_TRUE(save_project_state(MachineState{
            .id = id, .root = root.string(), .open = open, .last_opened_at = std::move(opened_at)}));
    }
    bool stored_open(const std::string& id) { return load_project_state(id).value().value().open; }
    std::vector<std::string> ids() { return registered_project_ids(registry).value(); }

    ProjectRegistry registry;
};

TEST_F(Registry, RegisteringKeepsOrderAndMovesAnIdToItsNewRoot) {
    EXPECT_TRUE(open_project_ids(registry).empty());
    ASSERT_TRUE(register_project_root(registry, "a", folder("a")));
    ASSERT_TRUE(register_project_root(registry, "b", folder("b")));
    EXPECT_EQ(open_project_ids(registry), (std::vector<std::string>{"a", "b"}));
    // `a` is known, so just its root changes and it stays ahead of `b`; the conflict check below
    // then answers with the new root.
    ASSERT_TRUE(register_project_root(registry, "a", folder("a2")));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(project_root_conflict(registry, "a", folder("a")).value(), (folder("a2")).string());
    EXPECT_TRUE(project_is_registered(registry, "b").value());
    EXPECT_FALSE(project_is_registered(registry, "c").value());
}

TEST_F(Registry, AProjectAtTheSameFolderIsDisplacedInPlaceAndSavedClosed) {
    const auto a = folder("a");
    const auto b = folder("b");
    store("a", a);
    store("b", b);
    ASSERT_TRUE(register_project_root(registry, "a", a));
    ASSERT_TRUE(register_project_root(registry, "b", b));
    ASSERT_TRUE(register_project_root(registry, "c", folder("c")));
    // The same folder, reached through "..".
    ASSERT_TRUE(register_project_root(registry, "new", work() / "c" / ".." / "a"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"new", "b", "c"}));
    EXPECT_FALSE(stored_open("a"));
    EXPECT_TRUE(stored_open("b"));
}

TEST_F(Registry, LaterEntriesOfTheSameFolderAreRemoved) {
    const auto x = folder("x");
    fs::create_directory_symlink(x, work() / "link");
    store("one", x);
    store("two", work() / "link");
    // Puts the list in place directly, as registering `two` at the link would already have
    // displaced `one`.
    ASSERT_TRUE(registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        projects = {{"one", x}, {"other", folder("y")}, {"two", work() / "link"}};
    }));
    // `three` takes the place of the first match and the later match is dropped, so `other` stays
    // second.
    ASSERT_TRUE(register_project_root(registry, "three", x));
    EXPECT_EQ(ids(), (std::vector<std::string>{"three", "other"}));
    EXPECT_FALSE(stored_open("one"));
    EXPECT_FALSE(stored_open("two"));
}

TEST_F(Registry, RootConflicts) {
    const auto x = folder("x");
    fs::create_directory_symlink(x, work() / "link");
    EXPECT_EQ(project_root_conflict(registry, "p", x).value(), std::nullopt);
    ASSERT_TRUE(register_project_root(registry, "p", work() / "link"));
    // The link and the folder are one place, so this is no conflict. For another folder the answer
    // is the registered root as text, with the link unresolved.
    EXPECT_EQ(project_root_conflict(registry, "p", x).value(), std::nullopt);
    EXPECT_EQ(project_root_conflict(registry, "p", folder("z")).value(), (work() / "link").string());
    ASSERT_TRUE(unregister_project(registry, "p"));
    // Removing an id that is no longer listed is a success too.
    ASSERT_TRUE(unregister_project(registry, "p"));
    EXPECT_TRUE(ids().empty());
}

TEST_F(Registry, ReconcileKeepsTheIdTheProjectFileNames) {
    const auto repo = folder("repo");
    fs::create_directory_symlink(repo, work() / "alias");
    write_file(project_file_path(repo), R"({"id": "named", "name": "Repo"})");
    // The most recently opened of the three points at the folder through "..", the named one through a link.
    store("newest", work() / "alias" / ".." / "repo", true, "2024-06-01T00:00:00Z");
    store("named", work() / "alias", true, "2024-01-01T00:00:00Z");
    // Has the latest date of all but is closed, so it takes no part in the choice.
    store("closed", repo, false, "2025-01-01T00:00:00Z");
    store("elsewhere", folder("other"), true);
    auto kept = reconcile_project_states(registry).value();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "named");
    EXPECT_EQ(kept[1].id, "elsewhere");
    EXPECT_EQ(ids(), (std::vector<std::string>{"named", "elsewhere"}));
    // Saved as closed, so the next reconcile does not meet the same pair of open states again.
    EXPECT_FALSE(stored_open("newest"));
    EXPECT_TRUE(stored_open("named"));
    // The registered root is the stored text, as it was.
    EXPECT_EQ(project_root_conflict(registry, "named", folder("other")).value(), (work() / "alias").string());
}

TEST_F(Registry, ReconcileWithoutAProjectFileKeepsTheMostRecentlyOpened) {
    const auto repo = folder("repo");
    store("never", repo, true);
    store("older", work() / "." / "repo", true, "2024-01-01T00:00:00Z");
    store("newer", repo / "", true, "2024-01-02T00:00:00Z");
    // Listed without a stored state, so it has to be gone after the reconcile, which rebuilds the
    // list from the stored states.
    ASSERT_TRUE(register_project_root(registry, "stale", folder("stale")));
    auto kept = reconcile_project_states(registry).value();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, "newer");
    EXPECT_EQ(ids(), (std::vector<std::string>{"newer"}));
    EXPECT_FALSE(stored_open("never"));
    EXPECT_FALSE(stored_open("older"));
}

TEST_F(Registry, ReconcileWithNothingOpenEmptiesTheList) {
    store("closed", folder("c"), false);
    ASSERT_TRUE(register_project_root(registry, "stale", folder("stale")));
    // An empty result still replaces the list; skipping that step would leave `stale` registered.
    EXPECT_TRUE(reconcile_project_states(registry).value().empty());
    EXPECT_TRUE(ids().empty());
}

TEST_F(Registry, MostRecentFirstOrder) {
    std::vector<MachineState> states = {
        {.id = "none1"},
        {.id = "jan", .last_opened_at = "2024-01-01T00:00:00Z"},
        {.id = "prefix", .last_opened_at = "2024-01-01"},
        {.id = "none2"},
        {.id = "jan-again", .last_opened_at = "2024-01-01T00:00:00Z"},
        {.id = "dec", .last_opened_at = "2024-12-01T00:00:00Z"},
    };
    // Dates are compared as text, which works for this format. `2024-01-01` is the start of the
    // longer January texts and so counts as earlier. Equal dates and missing dates keep the order
    // they came in, which calls for a stable sort, and states without a date go last.
    sort_most_recent_first(states);
    std::vector<std::string> order;
    for (const auto& s : states) order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<std::string>{"dec", "jan", "jan-again", "prefix", "none1", "none2"}));
}

TEST_F(Registry, APoisonedLockAnswersPoisoned) {
    ASSERT_TRUE(register_project_root(registry, "a", folder("a")));
    try {
        // The exception passes through `with_projects` to the catch below and leaves the lock
        // poisoned. Later reads and registrations then fail, except that `open_project_ids` has no
        // error to return and answers with an empty list.
        ignore_failure(
            registry.with_projects([](std::vector<RegisteredProject>&) { throw std::runtime_error("boom"); }),
            "the throw is what the test looks at");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(registered_project_ids(registry).error().kind_name(), "poisoned");
    EXPECT_EQ(register_project_root(registry, "b", folder("b")).error().kind_name(), "poisoned");
    EXPECT_TRUE(open_project_ids(registry).empty());
    // The operations lock is its own.
    EXPECT_TRUE(registry.lock_operations());
    try {
        // The guard needs a name to be still held when the throw unwinds it; the temporary one
        // above was let go in the normal way and poisoned nothing.
        auto held = registry.lock_operations().value();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(registry.lock_operations().error().message(), "the session registry lock is poisoned");
}

TEST_F(Registry, AnnouncingSendsOnePayloadAndOnlyLogsAFailure) {
    announce_projects_changed(recorder(), {});
    announce_projects_changed(recorder(), {"a", "b"});
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0].name, "projects_changed");
    EXPECT_EQ(events()[0].payload, R"({"projectIds":[]})");
    EXPECT_EQ(events()[1].payload, R"({"projectIds":["a","b"]})");
    announce_projects_changed(
        [](std::string_view, std::string_view) -> std::expected<void, std::string> {
            return std::unexpected(std::string("window gone"));
        },
        {"a"});
    // This is the only line logged, so the two deliveries that worked wrote nothing, and the
    // failed one did not reach the caller as an error.
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"[projects] no se pudo anunciar el cambio: window gone"}));
}

TEST(ProjectEvents, ProjectsChangedCarriesTheIds) {
    EXPECT_EQ(app::to_wire(to_json(ProjectIdList{{"p"}})), R"({"projectIds":["p"]})");
}

}  // namespace
}  // namespace tarnwick::projects
