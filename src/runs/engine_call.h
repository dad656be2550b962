// Short questions to the engine (`drovik profiles`, `show --json`, a profile check): the call with its
// 10-second limit, how it ended, and the profiles document it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::runs {

inline constexpr int kEngineCallSeconds = 10;

struct DrovikOutput {
    std::string stdout_text;  // UTF-8, invalid sequences replaced
    std::string stderr_text;
    std::optional<std::int32_t> code;  // none: ended by a signal
};

// The engine with these arguments, stdin from the null device, both pipes drained while it runs; a
// time-out kills it. A call that could not be made is profilesNotExecutable with the reason ("it did
// not answer in 10 seconds").
Result<DrovikOutput> run_drovik_captured(const std::string& engine, const std::vector<std::string>& args);

// At most 2000 bytes, cut at a character boundary, then "…".
std::string clip_excerpt(std::string_view text);
// The exit code as signed decimal text, or "signal".
std::string exit_code_text(const std::optional<std::int32_t>& code);

// The stdout of a call that ended with 0; the other ends as profilesNotExecutable,
// profilesIncompatible (exit 2) or profilesExitCode.
Result<std::string> drovik_profiles_stdout(const std::string& engine, const std::vector<std::string>& args);
AppError not_a_profiles_document(const std::string& engine, std::string reason, std::string_view stdout_text);

struct PhaseView {
    std::string phase;
    std::string adapter;
    std::string model;
    std::optional<std::string> effort;
};

struct ProfileView {
    std::string id;
    std::optional<std::string> invalid;
    std::vector<PhaseView> phases;
};

struct ProfilesDocument {
    std::string default_profile;
    std::string path;
    std::vector<ProfileView> profiles;  // in the engine's order
};

// The engine's `profiles --json` text as a document; recordUnreadable says what is wrong and where.
Result<ProfilesDocument> read_profiles_document(std::string_view text);
Result<ProfilesDocument> list_drovik_profiles(const std::string& engine);
std::string profiles_document_json(const ProfilesDocument& document);

Result<void> check_drovik_profile(const std::string& engine, const std::string& profile);

}  // namespace tarnwick::runs
