// What a stopped engine run left, read without changing anything (retake_diagnose): the engine's own
// account of the run folder, its record.json, the task in the governance model, the task's
// repository, branch tip and the run's git bundles, and the project's retake journal; and from
// those the findings, proposals, questions and repairs a retake deals with, and whether it resumes
// the run or starts a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "git/clone.h"
#include "retakes/records.h"
#include "runs/record_views.h"
#include "runs/registry.h"
#include "threads/developments.h"
#include "threads/source.h"

namespace tarnwick::retakes {

namespace fs = std::filesystem;

// A finding of class specification_defect waiting for a human's approval.
struct ReviewProposal {
    std::optional<std::string> id, severity, criterion, file, summary, approved_by;
};

enum class RetakeForm : std::uint8_t { resume, new_run };
std::string_view form_name(RetakeForm form);

struct RetakeWork {
    std::vector<std::string> branch_commits;
    std::optional<git::RetakeBundle> bundle;
    std::optional<git::NotCarried> not_carried;
};

struct RetakeDiagnosis {
    std::string run_id;
    std::uint64_t ordinal = 0;
    std::string task;
    std::optional<std::string> recorded_profile;
    std::optional<std::string> outcome;
    std::optional<std::uint64_t> iterations;
    bool declared = false;
    bool asked = false;
    std::optional<std::string> cause;
    std::vector<runs::EngineFinding> findings;
    std::optional<bool> uncommitted;
    std::optional<std::uint64_t> leftover;
    std::optional<bool> environment_failure;
    std::optional<bool> toolchain_mismatch;
    RetakeForm form = RetakeForm::resume;
    std::vector<std::string> repairs;  // "M-1" … "M-5", ascending
    std::vector<ReviewProposal> proposals;
    bool blocking_proposals = false;
    RetakeWork work;
    std::vector<RetakeQuestion> questions;
    std::uint32_t count = 0;
};

// The facts a retake needs beyond the diagnosis to repair and relaunch.
struct RetakePlan {
    std::string identifier;
    fs::path governed_root;
    fs::path run_folder;
    std::string task_branch;
    std::string project_key;
    std::optional<fs::path> repository;
    std::optional<fs::path> worktree;
    std::optional<threads::Development> development;
    std::uint64_t ordinal = 0;
    RetakeForm form = RetakeForm::resume;
};

// The 21 keys in their order, absent values as null.
nlohmann::ordered_json to_json(const RetakeDiagnosis& diagnosis);
nlohmann::ordered_json to_json(const ReviewProposal& proposal);

// The bundles of the highest-numbered <n>-developer folder that holds any, checked to lie inside the
// run folder, each listing the same commit for refs/heads/<branch>: the first of them; none without
// bundles; no_branch_in_bundle or bundles_disagree when the search gives up.
Expected<std::optional<git::RetakeBundle>, git::NotCarried> find_run_bundle(const fs::path& run_folder,
                                                                            std::string_view branch);
// git bundle verify against the repository; false for a bundle outside the run folder too.
bool verify_run_bundle(const fs::path& repository, const fs::path& run_folder,
                       const git::RetakeBundle& bundle);
// The folder of the clone a worktree belongs to.
std::optional<fs::path> worktree_clone(const fs::path& worktree);

// The engine's account of the run folder (`show <folder> --json`).
struct EngineSummary {
    bool asked = false;
    bool concluded = false;
    std::optional<std::string> outcome;
    std::optional<std::uint64_t> iterations;
    std::optional<std::string> profile;
};
// Read only from an exit code 0.
EngineSummary read_engine_summary(std::string_view stdout_text, bool exited_zero);

// The record.json view and whether it is one of schema version 10.
struct RunRecordFile {
    bool declared = false;
    runs::EngineRecordView view;
};
RunRecordFile read_run_record(const fs::path& run_folder);

// retakeUnknownRun, retakeNotATask, retakeLiveRun, retakeNoRecord, governedRootMissing, poisoned and
// the thread's loading errors; everything else degrades to absent values.
Result<std::pair<RetakeDiagnosis, RetakePlan>> diagnose_retake(runs::RunRegistry& registry,
                                                               const threads::ThreadSource& threads,
                                                               std::uint64_t ordinal);

}  // namespace tarnwick::retakes
