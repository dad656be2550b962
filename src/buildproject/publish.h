// A root's build messages as the page receives them: files made absolute and named under the root
// as the user knows it, columns in UTF-16 code units, each message once, errors and warnings counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "buildproject/parse.h"
#include "buildproject/progress_event.h"

namespace tarnwick::buildproject {

namespace fs = std::filesystem;

// Takes one event of a build; a failure to deliver it is the sink's to drop.
using EventSink = std::function<void(ProgressEvent event)>;

// The state of one root's build, kept on the build's thread.
struct RootBuildContext {
    RootBuildContext(fs::path root, EventSink sink);

    fs::path root;
    std::string root_text;
    std::optional<fs::path> canonical_root;  // only when it differs from root
    std::map<fs::path, std::optional<std::vector<std::string>>> lines_cache;  // none: unreadable
    std::set<MessageKey> seen;
    EventSink sink;
    std::uint32_t errors = 0;
    std::uint32_t warnings = 0;
    std::string last_line;

    void send(ProgressEvent event) const {
        if (sink) sink(std::move(event));
    }
};

// "." parts dropped, a ".." taking the name before it away (one with nothing to take stays).
fs::path normalize_lexically(const fs::path& path);

// The 0-based column `c` of a line, counted in `unit`, as UTF-16 code units (excess past the end kept).
std::uint32_t utf16_column(std::string_view line, std::uint32_t c, ColumnUnit unit);

// Publishes each message in order: resolved, converted, de-duplicated, counted and sent.
void publish_build_messages(RootBuildContext& context, std::vector<RawBuildMessage> messages,
                            const fs::path& working_folder);

}  // namespace tarnwick::buildproject
