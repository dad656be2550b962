/*
 * Derives the identifiers a thread's task can launch next, and schedules such derivations in the
 * background with at most one running per thread id. derive_identifiers walks from thread to
 * development to task to piece of work, and stops with a log line at the first link that is
 * missing. IdentifierDerivations keeps its state in a shared block guarded by one mutex; spawn and
 * the detached run loop hand work over through its running and waiting sets.
 */
#include "governance/launchable_identifiers.h"
#include "core/expected.h"

#include <thread>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/panic.h"
#include "core/shared_ops.h"
#include "engine/tasks.h"
#include "governance/thread_governance.h"
#include "platform/process.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/roots.h"

namespace tarnwick::governance {

namespace {

// The piece of work the development is about, or the reason there is none.
Expected<std::string, std::string> piece_of_work(projects::Cache& cache,
                                                 const threads::DevelopmentGovernanceRoot& root) {
    // The branch is named in each failure text because the scope lookup may have had to rely on
    // it.
    const std::string branch = "la rama '" + root.branch + "'";
    ThreadGovernanceScope scope{.root = root.worktree,
                                .branch = root.branch,
                                .task_ids = root.pieces,
                                .task_id = root.artifact,
                                .roots = {},
                                .development_id = {}};
    auto ids = resolve_task_scope(cache, scope);
    if (!ids)
        return std::unexpected("no declara artefacto y el motor no contestó por " + branch + ": " +
                               ids.error().message());
    if (!*ids || (*ids)->empty())
        return std::unexpected("no declara artefacto y ninguna tarea del modelo declara " + branch);
    // Exactly one piece is accepted. With two, say a and b, the error lists both, since picking
    // one could add identifiers of other work to the task.
    if ((*ids)->size() != 1)
        return std::unexpected("no declara artefacto y " + branch + " la declaran " +
                               std::to_string((*ids)->size()) + " piezas distintas (" +
                               app::joined(**ids, ", ") + "): no se elige");
    return (*ids)->front();
}

}  // namespace

// Has no return value: failures end in the log, and an empty set ends silently without touching
// the task.
void derive_identifiers(projects::Cache& cache, const threads::ThreadSource& threads,
                        std::string_view thread_id) {
    const std::string id(thread_id);
    auto reason = [&](const std::string& why) {
        app::log_error("[tasks] no se derivan identificadores para el hilo '" + id + "': " + why);
    };
    auto thread = threads.get_thread(id);
    if (!thread || !thread->development_id || thread->development_id->empty())
        return reason("no pertenece a ningún development");
    const std::string& development = *thread->development_id;
    auto list = tasks::app_task_register_path();
    if (!list) return reason("no se pudo localizar la lista de la aplicación");
    auto task = tasks::task_realized_by(*list, development);
    if (!task) return reason("ninguna tarea de la lista anota el development '" + development + "'");
    auto developments = app::developments_dir();
    // A developments folder that cannot be located gives nullopt, so it shares the message for an
    // unreadable development.
    auto root =
        developments ? threads::development_governance_root(*developments, development) : std::nullopt;
    if (!root)
        return reason("el development '" + development + "' no se pudo leer o no declara raíz de gobierno");
    auto piece = piece_of_work(cache, *root);
    if (!piece) return reason(piece.error());
    auto set = engine_first_wave(root->worktree, *piece);
    if (!set)
        return app::log_error("[tasks] no se pudo derivar el conjunto lanzable de '" + *piece +
                              "' para el hilo '" + id + "': " + set.error().message());
    // An empty set leaves the identifiers the task has.
    if (set->empty()) return;
    if (auto appended = tasks::set_task_identifiers(*list, *task, *set); !appended)
        app::log_error("[tasks] no se pudieron afirmar los identificadores de la tarea " +
                       std::to_string(*task) + ": " + appended.error().message());
}

// The state sits behind a shared_ptr because the threads are detached: each holds its own
// reference, so the mutex and body outlive this object if a thread does.
IdentifierDerivations::IdentifierDerivations(Body body) : shared_(std::make_shared<Shared>()) {
    shared_->body = std::move(body);
}

IdentifierDerivations::~IdentifierDerivations() {
    {
        // Closing stops new asks, and clearing waiting makes each running loop end after its
        // current body. The lock must be released before wait_idle, which takes the same mutex.
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->waiting.clear();
    }
    if (!wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(10)))
        app::log_error("[tasks] a derivation of identifiers was still running as its owner ended");
}

// Asks for a busy thread id collapse into one. Three calls during a run add a single entry to
// waiting, so the body runs once more, not three times.
void IdentifierDerivations::spawn(std::string_view thread_id) {
    std::string id(thread_id);
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        if (shared_->running.contains(id)) {
            shared_->waiting.insert(std::move(id));
            return;
        }
        // Recorded before the thread starts, so wait_idle cannot report idle in the gap between
        // the two.
        shared_->running.insert(id);
    }
    try {
        std::thread(&IdentifierDerivations::run, shared_, id).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(shared_->mutex);
            // Without this the id would stay marked as running, later asks would wait for a loop
            // that does not exist, and wait_idle would run to its deadline.
            shared_->running.erase(id);
        }
        shared_->idle.notify_all();
        app::log_error("[tasks] no se pudo lanzar la derivación de identificadores");
    }
}

void IdentifierDerivations::run(std::shared_ptr<Shared> shared, std::string thread_id) {
    platform::set_thread_name("derive-identifiers");
    for (;;) {
        app::run_guarded([&] { shared->body(thread_id); }, "the identifier derivation");
        // Checking waiting and leaving running happen under one lock. An ask made at the same
        // moment either is found here and causes another pass, or sees the id gone and starts its
        // own thread; with two locks it could be lost.
        std::lock_guard lock(shared->mutex);
        if (shared->waiting.erase(thread_id) == 0) {
            shared->running.erase(thread_id);
            break;
        }
    }
    shared->idle.notify_all();
}

bool IdentifierDerivations::wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    // Looking at running is enough: the loop removes an id from it only when no ask for that id is
    // waiting.
    return shared_->idle.wait_until(lock, deadline, [&] { return shared_->running.empty(); });
}

}  // namespace tarnwick::governance
