// The specification documents of a commit, read straight from git objects: which paths are
// specifications, their identifiers, their acceptance criteria and the hash the coordination server
// knows a version by. The working tree is never looked at.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "stellwort/bodies.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

using SpecCriterion = stellwort::Criterion;

struct ProjectedSpecification {
    std::string path;    // as git lists it
    std::string id;      // SPEC-<domain>-<number>
    std::string commit;  // as the caller named it
    std::string hash;    // SHA-256 of the document's projection text
    std::vector<SpecCriterion> criteria;
    bool operator==(const ProjectedSpecification&) const = default;
};

// The identifier of a specification document's path; none for any other path.
std::optional<std::string> spec_id_from_path(std::string_view path);
// The file name's first three "-" pieces with ".md" taken off, before any check of what it holds.
std::string candidate_spec_id(std::string_view path);
// The "- **CA-n**" criteria of a document, in document order, duplicates kept.
std::vector<SpecCriterion> parse_spec_criteria(std::string_view text);
// The record of a document text at a commit.
ProjectedSpecification project_document(std::string path, std::string id, std::string commit,
                                        std::string_view text);

// Blobs of one repository through one `git cat-file --batch`, started on the first read and ended
// with the reader.
class BlobReader {
public:
    explicit BlobReader(fs::path folder);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    // The blob at <commit>:<path>; none when git has no such object. gitError when git cannot run
    // or its answer breaks off.
    Result<std::optional<std::string>> read(std::string_view commit, std::string_view path);

private:
    struct Batch;
    fs::path folder_;
    std::unique_ptr<Batch> batch_;
};

// One document at one commit; none when the path is not a specification or cannot be read there.
std::optional<ProjectedSpecification> read_specification_at_commit(const fs::path& folder,
                                                                   std::string_view commit,
                                                                   std::string_view path);
std::optional<ProjectedSpecification> read_specification_at_commit(BlobReader& reader,
                                                                   std::string_view commit,
                                                                   std::string_view path);
// Every specification document of the commit in the order git lists them; a git failure (an
// unknown commit, a document that cannot be read) is the whole answer.
Result<std::vector<ProjectedSpecification>> list_specifications_at_commit(const fs::path& folder,
                                                                          std::string_view commit);

}  // namespace tarnwick::publishing
