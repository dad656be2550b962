// The question store watched for changes: every batch of changes, whoever made it (the MCP server
// asking, the workbench answering or withdrawing), tells the windows with `questions_changed`, and
// the front end lists the questions again. The store's own operations emit nothing.
#pragma once

#include <string_view>

#include "core/events.h"
#include "platform/watched_folder.h"

namespace tarnwick::questions {

inline constexpr std::string_view kQuestionsChanged = "questions_changed";

// Holds the one live watch of the store.
using WatchedQuestions = platform::WatchedFolder;

// Creates the store's folder and watches it. Gives up silently when the data folder cannot be
// resolved or the folder made; logs when the watch cannot start.
void watch_question_store(WatchedQuestions& watched, app::events::EmitEvent emit = app::events::app_events(),
                          platform::WatchTiming timing = {});

}  // namespace tarnwick::questions
