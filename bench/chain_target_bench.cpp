// The chain target of a governed task with a maker's tool that takes 300 ms for each of the four
// lookups it is asked for (the model, the readiness, the launch plan behind the role documents and
// the task context): the target runs them at once, so they should take under 0.6 s where one after
// the other they take 1.2 s. The governance context before them is timed alone and taken off.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chain/role_documents.h"
#include "chain/start.h"
#include "chain/task_repository.h"
#include "core/private_folder.h"
#include "engine/driver.h"
#include "engine/tasks.h"
#include "governance/task_governance.h"
#include "governance/trunk_drift.h"
#include "measure.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/developments.h"
#include "threads/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using nlohmann::json;

// The commit is needed because the branch and the worktree made from the repository below must
// have something to point at.
void repo(const fs::path& folder) {
    fs::create_directories(folder);
    bench::git(folder, {"init", "-q", "-b", "main"});
    bench::write(folder / "README.md", "r\n");
    bench::git(folder, {"add", "README.md"});
    bench::git(folder, {"commit", "-q", "-m", "r"});
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X letters, so this has to be a writable array and
    // not a string literal.
    char dir_template[] = "/tmp/tarnwick-bench-chain-XXXXXX";
    const fs::path dir = ::mkdtemp(dir_template);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("QUORREL_HOME", (dir / "quorrel").c_str(), 1);
    fs::create_directories(dir / "home");
    const fs::path ws = dir / "ws", gov = ws / "gov", governance = ws / ".worktrees" / "gov" / "dev",
                   app = ws / "app";
    repo(gov);
    // The main checkout keeps main and dev is checked out in a worktree of its own; in app, dev is
    // only a branch beside the checked-out main.
    bench::git(gov, {"worktree", "add", "-q", "-b", "dev", governance.string()});
    repo(app);
    bench::git(app, {"branch", "dev"});
    const json roots = {
        {{"repo", gov.string()},
         {"worktree", governance.string()},
         {"role", "governance"},
         {"branch", "dev"}},
        {{"repo", app.string()}, {"worktree", app.string()}, {"role", "governed"}, {"branch", "dev"}}};
    fs::create_directories(dir / "quorrel" / "developments");
    bench::write(dir / "quorrel" / "developments" / "d.json",
                 json{{"id", "d"},
                      {"name", "D"},
                      {"roots", roots},
                      {"threads", {{{"id", "t1"}, {"role", "writer"}}}},
                      {"createdAt", "2026-01-01T00:00:00Z"}}
                     .dump());
    auto register_file = tasks::app_task_register_path();
    auto added = tasks::add_task(*register_file, {.text = "Login page"});
    // The task's number is worked out from add_task's result, and both the link to development d
    // and the chain target below use it.
    const auto task_id = *tasks::count_line_feeds_before(*register_file, *added);
    ignore_failure(tasks::set_task_realized(*register_file, task_id, "d"),
                   "a scratch register; a failure shows in the figures");

    // The stand-in: 300 ms for each lookup's subcommand, but the plan asked for the context.
    const fs::path answers = dir / "answers";
    fs::create_directories(answers);
    // The names have to agree across the answers: T-7 belongs to repository app, whose path is the
    // one made above, and the task list and the lookups ask for the same T-7.
    bench::write(
        answers / "model",
        json{{"projection", 1},
             {"engine", "q"},
             {"root", governance.string()},
             {"project", {{"name", "P"}}},
             {"repositories",
              {{{"id", "app"}, {"name", "App"}, {"path", app.string()}, {"domains", {"auth"}}}}},
             {"features",
              {{{"id", "F"}, {"tasks", {{{"id", "T-7"}, {"repository", "app"}, {"summary", "Login"}}}}}}}}
            .dump());
    bench::write(answers / "launch-plan", R"({"projection":"launch-plan/1","sets":[{"id":"s","roles":[)"
                                          R"({"role":"writer","writes":["governance","governed"]}]}]})");
    bench::write(answers / "tasks", R"({"tasks":[{"id":"T-7","ready":true}]})");
    bench::write(answers / "task-context",
                 R"({"written":true,"digest":"sha256:00","documents":["docs/a.md"]})");
    fs::create_directories(dir / "bin");
    // Each of the four lookups sleeps 0.3 s before its answer file is printed. The file quick-plan
    // is a one-time pass: a launch-plan call that finds it removes it and skips the sleep, so the
    // next one waits again. A subcommand with no answer file prints nothing and still exits 0.
    bench::write(dir / "bin" / "quorrel",
                 "#!/bin/sh\n[ \"$1\" = --version ] && { echo 0.36.0; exit 0; }\n"
                 "if [ \"$1\" = launch-plan ] && [ -f \"" +
                     (answers / "quick-plan").string() + "\" ]; then rm \"" +
                     (answers / "quick-plan").string() +
                     "\"; else case \"$1\" in model|tasks|launch-plan|task-context) sleep 0.3 ;; esac; fi\n"
                     "[ -f \"" +
                     answers.string() + "/$1\" ] && cat \"" + answers.string() + "/$1\"\nexit 0\n");
    fs::permissions(dir / "bin" / "quorrel", fs::perms::owner_all);
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);

    // The id and the development match the record in d.json, which lists t1 as its writer.
    threads::ThreadRecord thread;
    thread.id = "t1";
    thread.name = "Login thread";
    thread.agent_profile_id = "p";
    thread.development_id = "d";
    thread.roots = {{gov.string(), governance.string(), threads::Role::governance}};
    threads::ThreadRegistry threads;
    ignore_failure(threads.append_thread(thread),
                   "a fresh registry takes the thread; a failure shows in the figures");
    runs::RunRegistry registry(
        {.runs_file = std::nullopt, .bindings_folder = std::nullopt, .keep_awake = [](bool) {}});

    // Read once before the rounds, so that the sequential figure does not include it.
    const auto developments = threads::list_developments(dir / "quorrel" / "developments")->developments;
    std::vector<double> overlapped, sequential;
    for (int i = 0; i < 5; ++i) {
        // A new cache for each round, so the model has to be asked for again and its 300 ms is not
        // saved.
        projects::Cache cache;
        chain::Context ctx{registry, threads, cache, std::make_shared<chain::TaskLaunches>(), {}, {}};
        // Lets the launch plan that the governance context asks for answer at once, so it is not
        // taken for one of the four lookups.
        bench::write(answers / "quick-plan", "");
        const double context = bench::time_ms([&] {
            ignore_failure(governance::thread_governance_context(threads, task_id),
                           "only the time of the reading is measured");
        });
        // The pass was used up by the timing above, and the target reads the context again.
        // Without a new one, that reading would sleep 300 ms that the subtraction does not take
        // off.
        bench::write(answers / "quick-plan", "");
        const double whole = bench::time_ms([&] {
            // A target that fails could return early and pass for a fast one, so a failure stops
            // the program.
            auto target = chain::task_chain_target(ctx, task_id, "T-7");
            if (!target) throw std::runtime_error(target.error().message());
        });
        // A whole of 450 ms with a context of 100 ms leaves 350 ms for the lookups.
        overlapped.push_back(whole - context);

        // Separate from the cache the target has just used, which could answer the model without a
        // call.
        projects::Cache fresh;
        // The same four lookups in a row, so about 4 x 0.3 = 1.2 s. No pass is laid down here, as
        // the plan is meant to sleep like the rest, and no context is read, so nothing is
        // subtracted.
        sequential.push_back(bench::time_ms([&] {
            (void)chain::model_requirement_cached(governance, "T-7", fresh);
            (void)governance::engine_pending_tasks(governance, "T-7");
            (void)chain::planned_role_documents(governance, "t1", developments, {"t1", "T-7"});
            // The context document needs a place to be written; making this folder is timed too,
            // but is small beside 300 ms.
            auto scratch = app::PrivateFolder::make("tarnwick-task-context-");
            if (scratch)
                (void)governance::task_context_documents(governance, "T-7", scratch->path() / "c.md");
        }));
    }
    registry.shutdown();
    // The folder comes from mkdtemp and has no owner to delete it, so it is removed here, after
    // the registry has shut down.
    fs::remove_all(dir);
    const double a = bench::median_ms(overlapped) / 1000, b = bench::median_ms(sequential) / 1000;
    std::printf(
        "chain target, four 300 ms lookups: %.2f s at once, %.2f s one after the other, ratio %.2f "
        "(target: under 0.6 s beside 1.2 s)\n",
        a, b, a / b);
    // Only the time at once decides the result; the sequential time and the ratio are printed for
    // comparison.
    return a < 0.6 ? 0 : 1;
}
