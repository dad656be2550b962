// The specification files a claim hands the run: the declared specification of a task read from the
// governance clone (at its HEAD, else from the working files), and the files of a version the
// coordination server sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::leases {

namespace fs = std::filesystem;

struct SpecFile {
    std::string name;
    std::string content;
    std::string digest;                   // text_digest of the content
    std::optional<std::string> revision;  // the commit it was read at; none from the working files
    bool operator==(const SpecFile&) const = default;
};

// The commit at HEAD of the repository in `folder`, trimmed; none on any failure.
std::optional<std::string> read_base_commit(const fs::path& folder);

// The declared specification (a path relative to the governance root): read at the root's HEAD, else
// from its working file as UTF-8; none when there is no path or neither read.
std::vector<SpecFile> read_declared_spec_files(const fs::path& governance_root,
                                               const std::optional<std::string>& declared_path);

// The name a specification file of a server version takes: the last component of the reference's
// path when that is [A-Za-z0-9._-]{1,128} and neither "." nor "..", else "spec-v<number>.md" (the
// server's text never names a file of its own choosing).
std::string server_spec_file_name(const std::optional<std::string>& reference_path, std::uint64_t number);

// The version's files: its body under server_spec_file_name, then "spec-v<number>-criteria.md" with
// one "- <id>: <text>" line per criterion when there are any; both carry `body_hash` as revision.
std::vector<SpecFile> server_spec_files(const std::optional<std::string>& reference_path,
                                        std::uint64_t number, const std::string& body,
                                        const std::vector<std::pair<std::string, std::string>>& criteria,
                                        const std::string& body_hash);

}  // namespace tarnwick::leases
