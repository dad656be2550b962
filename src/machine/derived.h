// What the program finds on this machine for the preferences the user declared: the engine
// executable, the client token file and the delegate instructions file. Computed for the front end,
// never stored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/preferences.h"

namespace tarnwick::machine {

// The engine's program name on this platform.
inline constexpr std::string_view kDrovikExecutable = "drovik";

// True when the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);

struct DrovikSearch {
    std::optional<fs::path> found;
    DrovikOrigin origin = DrovikOrigin::path;
    std::vector<fs::path> searched;  // every folder looked in, in order (complete when nothing was found)
};

// Looks for `name` in each folder of `path_list` (a PATH value; a folder already looked in and empty
// entries are skipped), then in home/.local/bin and home/.cargo/bin.
DrovikSearch find_drovik_executable(std::string_view path_list, const std::optional<fs::path>& home,
                                    std::string_view name = kDrovikExecutable);

// Fills the four engine members and stellwortClientTokenPathMissing from the environment (PATH, HOME).
// A declared executable or token file given by a relative path counts as missing.
void resolve_drovik_executable(Preferences& preferences);

struct DelegateFile {
    // Nothing when no file is declared.
    std::optional<DelegateState> state;
    fs::path path;     // deliverable only: the file read
    std::string text;  // deliverable only: its whole content
};

inline constexpr std::uintmax_t kDelegateFileLimit = 65536;

// Checks and reads the declared delegate instructions file; every problem is a state.
DelegateFile read_delegate_instructions(const Preferences& preferences);
// Sets delegateInstructionsFileState from read_delegate_instructions.
void fill_delegate_state(Preferences& preferences);

// The record as preferences_load answers it: all six derived members set or cleared.
Preferences with_derived_members(Preferences preferences);

}  // namespace tarnwick::machine
