/*
 * Gathers instruction texts from three sources (the governed root's skills, a claim's documents,
 * the caller's own texts) and writes each to a path built from the run's naming and a label. A
 * document that cannot be named or written is logged and skipped, so the rest still reach the run.
 * The lists returned pair each path with the kind that reads it.
 */
#include "chain/role_documents.h"

#include "chain/names.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "engine/operations.h"

namespace tarnwick::chain {

Result<fs::path> instruction_document_path(const DocumentNaming& naming, std::string_view label) {
    auto data = TRY(app::ui_state_dir());
    auto name = file_name_part(naming.name);
    if (!name)
        return std::unexpected(errors::io_error("'" + naming.name + "' cannot name an instruction document"));
    std::string file = *name;
    if (naming.suffix) {
        auto suffix = file_name_part(*naming.suffix);
        // An unusable suffix fails the whole name instead of being dropped, since without it the
        // path would be the one of a naming that has no suffix.
        if (!suffix)
            return std::unexpected(
                errors::io_error("'" + *naming.suffix + "' cannot name an instruction document"));
        file += "-" + *suffix;
    }
    // The name "ab", the suffix "T/1" and the label "developer" give "ab-T_1-developer.md". The
    // label is not filtered, so callers must pass one that fits in a file name.
    file += "-" + std::string(label) + ".md";
    return data / "instructions" / file;
}

bool write_instruction_document(const fs::path& path, std::string_view text) {
    return write_run_document(path, text, "the instruction document");
}

InstructionDocuments write_role_instruction_documents(const fs::path& governed_root, bool enabled,
                                                      const std::vector<InstructionRole>& roles, bool write,
                                                      const DocumentNaming& naming) {
    InstructionDocuments out;
    if (!enabled) {
        // Kept apart from `none`, which means the roles were looked at and gave no document.
        out.state = InstructionDocuments::State::disabled;
        return out;
    }
    for (const auto& role : roles) {
        auto skills = governance::engine_skills_for(governed_root, role.role);
        // A log text alone does not skip the role; the test of the document below decides that.
        if (skills.log)
            app::log_error("[chain] '" + role.role +
                           "' travels without an instruction document: " + *skills.log);
        if (!skills.document || skills.document->empty()) continue;
        auto path = instruction_document_path(naming, role.kind);
        if (!path) {
            app::log_error("[chain] no file could be named for the instructions of " + role.kind);
            continue;
        }
        // With `write` false the writer is never called and the path is still listed, which is how
        // planned_role_documents gets its answer.
        if (write && !write_instruction_document(*path, *skills.document)) continue;
        out.documents.push_back({*path, role.kind});
    }
    out.state = out.documents.empty() ? InstructionDocuments::State::none : InstructionDocuments::State::some;
    return out;
}

std::vector<RoleDocument> write_claimed_role_documents(const std::vector<leases::RoleDocument>& documents,
                                                       const DocumentNaming& naming) {
    std::vector<RoleDocument> out;
    for (const auto& document : documents) {
        // The claim's role serves both as the file's label and as the kind in the list returned.
        auto path = instruction_document_path(naming, document.role);
        if (!path) {
            app::log_error("[chain] no file could be named for the instructions of " + document.role);
            continue;
        }
        if (!write_instruction_document(*path, document.content)) continue;
        out.push_back({*path, document.role});
    }
    return out;
}

std::vector<RoleDocument> write_caller_documents(const threads::CallerInstructions& instructions,
                                                 const DocumentNaming& naming) {
    std::vector<RoleDocument> out;
    // The pairs hold pointers, so the caller's texts are not copied for the loop.
    for (const auto& [text, kind] :
         {std::pair{&instructions.developer, kDeveloper}, std::pair{&instructions.reviewer, kReviewer}}) {
        // Trimming only decides whether the text is blank; the file gets it untrimmed.
        if (!*text || app::trimmed(**text).empty()) continue;
        // The longer label keeps this file from replacing the one written for the same kind under
        // the same naming, while the entry below keeps the plain kind.
        const std::string label = std::string(kind) + "-from-caller";
        auto path = instruction_document_path(naming, label);
        if (!path) {
            app::log_error("[chain] no file could be named for the caller's document for " +
                           std::string(kind));
            continue;
        }
        if (!write_run_document(*path, **text, "the caller's document for " + std::string(kind))) continue;
        out.push_back({*path, std::string(kind)});
    }
    return out;
}

InstructionDocuments planned_role_documents(const fs::path& governed_root, std::string_view thread_id,
                                            const std::vector<threads::Development>& developments,
                                            const DocumentNaming& naming) {
    // Goes through the same function as a real run, so the paths shown follow the same naming;
    // roles without a skills text are left out here too.
    return write_role_instruction_documents(governed_root, true,
                                            resolve_instruction_roles(governed_root, thread_id, developments),
                                            false, naming);
}

}  // namespace tarnwick::chain
