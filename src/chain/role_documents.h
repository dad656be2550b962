// The Markdown files each instruction kind reads in a chain run: the maker's instructions for each
// role of the team (`quorrel skills --for`), the texts the user typed into the chain start, and the
// cross-repository note, all in the data folder's `instructions` folder under one naming.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/roles.h"
#include "core/error.h"
#include "leases/role_documents.h"
#include "threads/developments/development_requests.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

struct RoleDocument {
    fs::path path;
    std::string kind;  // "developer" or "reviewer"
    bool operator==(const RoleDocument&) const = default;
};

// The run's thread id and, when the run has one, its task identifier.
struct DocumentNaming {
    std::string name;
    std::optional<std::string> suffix;
};

// <data folder>/instructions/<name>[-<suffix>]-<label>.md, name and suffix through file_name_part;
// ioError when the data folder cannot be resolved or a part names no file.
Result<fs::path> instruction_document_path(const DocumentNaming& naming, std::string_view label);

struct InstructionDocuments {
    enum class State { disabled, none, some } state = State::none;
    std::vector<RoleDocument> documents;
};
// One document per role whose skills text is not empty, written when `write` is set (else only
// named, as the chain target shows them).
InstructionDocuments write_role_instruction_documents(const fs::path& governed_root, bool enabled,
                                                      const std::vector<InstructionRole>& roles, bool write,
                                                      const DocumentNaming& naming);

// The role documents a claim gathered, each written under its key's label (the key is the
// instruction kind); one that cannot be named or written is logged and left out.
std::vector<RoleDocument> write_claimed_role_documents(const std::vector<leases::RoleDocument>& documents,
                                                       const DocumentNaming& naming);

// Creates the folders and replaces the file; false (logged) when either fails.
bool write_instruction_document(const fs::path& path, std::string_view text);

// The caller's texts that are not blank, developer first, written as given.
std::vector<RoleDocument> write_caller_documents(const threads::CallerInstructions& instructions,
                                                 const DocumentNaming& naming);

// The chain target's view: the roles of the thread and where their documents would go, nothing written.
InstructionDocuments planned_role_documents(const fs::path& governed_root, std::string_view thread_id,
                                            const std::vector<threads::Development>& developments,
                                            const DocumentNaming& naming);

}  // namespace tarnwick::chain
