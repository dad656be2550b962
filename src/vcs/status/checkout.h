// Switching the work tree to a branch, a remote branch or a revision. Local changes in the way are
// reported, set aside in a stash and brought back (smart), or discarded (force); a local branch
// ahead of the remote branch picked is reported unless the caller chose to rebase or reset it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/record_reader.h"
#include "vcs/context.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class CheckoutMode : std::uint8_t { normal, smart, force };
enum class DivergedLocal : std::uint8_t { rebase, reset, none };

struct CheckoutOptions {
    CheckoutMode mode = CheckoutMode::normal;
    DivergedLocal diverged = DivergedLocal::none;
    bool operator==(const CheckoutOptions&) const = default;
};
Result<CheckoutOptions> read_checkout_options(const nlohmann::json& value);

struct CheckoutOutcome {
    enum class Kind : std::uint8_t { done, local_changes, local_branch_ahead, conflicts };
    Kind kind = Kind::done;
    std::vector<std::string> files;  // localChanges, conflicts
    std::string local;               // localBranchAhead
    std::string remote;
    bool operator==(const CheckoutOutcome&) const = default;
};
nlohmann::ordered_json to_json(const CheckoutOutcome& outcome);

// The paths git lists as local changes that would be overwritten; none when git refused otherwise.
std::optional<std::vector<std::string>> overwritten_local_changes(std::string_view err);
Result<std::size_t> stash_entry_count(const RepoHandle& repo);
Result<CheckoutOutcome> checkout_branch(const RepoHandle& repo, std::string_view branch, bool create,
                                        const CheckoutOptions& options);

// Under the label "Git checkout".
Result<CheckoutOutcome> checkout_in_window(VcsState& state, std::string_view window,
                                           const std::optional<std::string>& repo, std::string_view branch,
                                           bool create, const CheckoutOptions& options);

// {repo?, branch, create, options?}: CheckoutOutcome.
void vcs_checkout(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

template <>
struct ArgDecoder<vcs::CheckoutOptions> {
    static Result<vcs::CheckoutOptions> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_checkout_options(value);
    }
};

}  // namespace tarnwick::app
