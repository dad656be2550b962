// Usage events the front end reports in batches (`usage_emit`), read for the plugins that observe
// usage. Input only: the program never writes them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/workbench_usage.h"

namespace tarnwick::plugins {

enum class ActionVia { menu, keymap, search, toolbar, context, other };

struct ActionInvoked {
    std::string id;
    ActionVia via = ActionVia::other;
};
struct ToolwindowShown {
    std::string id;
};
struct ToolwindowHidden {
    std::string id;
};
struct SettingsOpened {
    std::string page;
};
// The page reports "ready"; the workbench itself tells "started" and "closing".
using app::usage::AppLifecycle;
using app::usage::LifecyclePhase;

using UsageEventInput =
    std::variant<ActionInvoked, ToolwindowShown, ToolwindowHidden, SettingsOpened, AppLifecycle>;

// What the workbench observes beside the page's events (told through the process-wide slot).
using app::usage::RunFinished;
using app::usage::SessionPhase;
using app::usage::SessionState;
struct UsageDropped {
    std::uint64_t count = 0;
};
struct QuestionAnswered {
    std::string question;
    std::uint32_t option = 0;
};
struct QuestionDismissed {
    std::string question;
};

// Every kind an observer may be handed.
using UsageEventSource =
    std::variant<ActionInvoked, ToolwindowShown, ToolwindowHidden, SettingsOpened, SessionState, RunFinished,
                 AppLifecycle, UsageDropped, QuestionAnswered, QuestionDismissed>;
UsageEventSource to_source(const UsageEventInput& input);

std::string_view to_text(ActionVia via);
std::string_view to_text(LifecyclePhase phase);
std::string_view to_text(SessionPhase phase);

// The lifecycle phase: "ready", or the one-key form {"ready": null}; anything else is refused.
Result<void> read_lifecycle_phase(const nlohmann::json& value);

// One event: `kind` first, then the members of that variant and no others.
Result<UsageEventInput> usage_event_from_json(const nlohmann::json& value);
// The same from text, where a member given twice is refused.
Result<UsageEventInput> usage_event_from_json_text(std::string_view text);

// How many events of one batch are read; the rest is dropped.
inline constexpr std::size_t kUsageBatchLimit = 50;

// The events of a batch as the observers get them: the first 50 elements at most, malformed ones
// skipped silently, a lifecycle event without `ms` given `elapsed_ms`.
std::vector<UsageEventInput> read_usage_batch(const nlohmann::json& events, std::uint64_t elapsed_ms);

}  // namespace tarnwick::plugins
