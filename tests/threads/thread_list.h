// A fixed list of thread records standing where the thread registry will be.
#pragma once

#include <vector>

#include "threads/source.h"

namespace tarnwick::threads::testing {

// Keeps the records in the order given. Ids are not checked for duplicates: get_thread returns the
// first match, while list_threads returns them all.
class ThreadList : public ThreadSource {
public:
    explicit ThreadList(std::vector<ThreadRecord> threads = {}) : threads_(std::move(threads)) {}

    Result<ThreadRecord> get_thread(std::string_view id) const override {
        for (const auto& t : threads_)
            if (t.id == id) return t;
        // An unknown id is an error, not an empty record, so callers can tell the two apart.
        return std::unexpected(errors::thread_not_found(std::string(id)));
    }
    Result<std::vector<ThreadRecord>> list_threads() const override { return threads_; }

    std::vector<ThreadRecord> threads_;
};

// Fields not set here, development_id among them, keep their defaults; a test fills them in
// afterwards.
inline ThreadRecord thread(std::string id, std::string name, std::vector<Root> roots = {},
                           std::string created_at = "2024-01-01T00:00:00Z") {
    ThreadRecord record;
    record.id = std::move(id);
    record.name = std::move(name);
    record.roots = std::move(roots);
    record.agent_profile_id = "claude";
    record.created_at = std::move(created_at);
    return record;
}

}  // namespace tarnwick::threads::testing
