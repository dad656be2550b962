/*
 * Resolves the store's folder and starts the announcing watch on it, with questions_changed as the
 * event; an unresolved folder ends the call without a log line.
 */
#include "questions/watch.h"

#include <utility>

#include "questions/store.h"

namespace tarnwick::questions {

void watch_question_store(WatchedQuestions& watched, app::events::EmitEvent emit,
                          platform::WatchTiming timing) {
    auto folder = questions_dir();
    if (!folder) return;
    (void)platform::watch_folder_announcing(
        watched, *folder, kQuestionsChanged,
        "[questions] could not watch the question store: ", std::move(emit), timing);
}

}  // namespace tarnwick::questions
