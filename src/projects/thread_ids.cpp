/*
 * Collects thread ids by walking a folder of JSON records and taking each id from the record's
 * content, not from its file name.
 */
#include "projects/thread_ids.h"

#include "app/folders.h"
#include "app/store.h"
#include "app/try.h"

namespace tarnwick::projects {

Result<std::vector<std::string>> thread_ids_of(const fs::path& threads_folder) {
    std::vector<std::string> ids;
    std::error_code ec;
    if (!fs::is_directory(threads_folder, ec)) return ids;
    fs::directory_iterator entries(threads_folder, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    for (auto it = entries; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        auto bytes = app::read_file_bytes(it->path());
        if (!bytes) continue;
        // With exceptions turned off, malformed text yields a discarded value, which the object
        // test below skips like any other non-object.
        auto record = nlohmann::json::parse(*bytes, nullptr, false);
        if (!record.is_object()) continue;
        auto id = record.find("id");
        if (id != record.end() && id->is_string()) ids.push_back(id->get<std::string>());
    }
    return ids;
}

Result<std::vector<std::string>> known_thread_ids() {
    // A failure to determine the folder is passed on to the caller.
    auto folder = TRY(app::threads_dir());
    return thread_ids_of(folder);
}

}  // namespace tarnwick::projects
