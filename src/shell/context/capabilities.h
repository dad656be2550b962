// Which of the window shell's built-in operations the pages of which windows may call. The table is
// compiled in and fixed; the program's own named commands are outside it and open to every window.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::app::context {

// Where the calling page came from: our own embedded assets, or anywhere else.
enum class PageOrigin { local, remote };

// One grant of an operation: to local pages of windows whose label matches one of the patterns.
struct GrantEntry {
    PageOrigin origin = PageOrigin::local;
    std::vector<std::string> window_patterns;   // globs: "*" matches any run of characters
    std::vector<std::string> webview_patterns;  // always empty
};

struct Grant {
    std::string key;  // "area:operation", e.g. "window:minimize"
    std::vector<GrantEntry> entries;
};

// The grant table, in ascending key order.
class Capabilities {
public:
    explicit Capabilities(std::vector<Grant> grants);

    std::span<const Grant> grants() const { return grants_; }
    std::size_t entry_count() const;
    // The entries of one key; empty when the key is not granted.
    std::span<const GrantEntry> entries_of(std::string_view key) const;

    // Whether a page of the window `label` may call the operation `key`.
    bool allows(std::string_view key, std::string_view label, PageOrigin origin) const;
    // The same, with the shell's refusal text (naming the key) as shellRefused when it may not.
    Result<void> check(std::string_view key, std::string_view label, PageOrigin origin) const;

private:
    std::vector<Grant> grants_;
};

// The application's table: 97 operations, each granted to "main", "project-*" and "settings-*"
// (two of them twice).
Capabilities application_capabilities();

// Whether `label` matches the glob `pattern` ("*" is any run of characters, including none).
bool glob_matches(std::string_view pattern, std::string_view label);

// The refusal of a call that the table does not grant.
std::string refusal_text(std::string_view key, std::string_view label);

}  // namespace tarnwick::app::context
