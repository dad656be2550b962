/*
 * Two worker operations, each as a plain function and as a command handler that reads the
 * arguments, calls the plain one and answers with its result. The release works on the `work`
 * folder under the UI state directory. The degradations are decided in order: no governance root,
 * a root whose work lives on the server, then a timed probe of the role documents.
 */
#include "chain/worker_commands.h"

#include "chain/roles.h"
#include "core/folders.h"
#include "core/try.h"
#include "leases/degradations.h"
#include "leases/recovery.h"
#include "leases/role_documents.h"
#include "projects/topology.h"

namespace tarnwick::chain {

Result<void> worker_lease_release(const std::filesystem::path& worktree) {
    auto data = TRY(app::ui_state_dir());
    TRY(leases::release_kept_lease(data / "work", worktree));
    return {};
}

std::vector<std::string> worker_degradations(const std::optional<std::string>& governance,
                                             const std::optional<std::string>& thread) {
    // An empty string counts as absent, so a governance of "" takes the same way as none.
    const auto given = [](const std::optional<std::string>& text) {
        return text && !text->empty() ? text : std::nullopt;
    };
    const auto root = given(governance);
    const auto thread_id = given(thread);
    // Without a root there is nothing to probe, so the roles count as served.
    if (!root) return leases::local_degradations(true);
    if (auto residence = projects::read_topology_residence(*root);
        residence && *residence == projects::Residence::stellwort)
        return leases::server_degradations();
    const std::filesystem::path folder(*root);
    // The probe holds its own copies of the folder and thread, so it does not depend on this
    // call's locals.
    const bool served = leases::holds_within(
        [folder, thread_id] {
            return every_role_passes(folder, thread_id, [&](const std::string& role) {
                return leases::fetch_role_document(folder, role).has_value();
            });
        },
        leases::kRoleDocumentLimit);
    return leases::local_degradations(served);
}

void worker_lease_release(app::CommandCall call, Context&) {
    auto worktree = TRY_ARG(call, required<app::AbsolutePath>("worktree"));
    call.answer(worker_lease_release(worktree.path));
}

void worker_degradations(app::CommandCall call, Context&) {
    auto governance = TRY_ARG(call, optional<std::string>("governance"));
    auto thread = TRY_ARG(call, optional<std::string>("thread"));
    call.answer(Result<std::vector<std::string>>(worker_degradations(governance, thread)));
}

}  // namespace tarnwick::chain
