#include "threads/record_folder.h"

#include "core/shared_ops.h"
#include "core/store.h"

namespace tarnwick::threads::detail {

Result<std::string> read_utf8_file(const fs::path& file) {
    auto read = app::read_stored_file(file);
    if (!read) return std::unexpected(errors::record_unreadable(read.error().message()));
    std::string bytes = std::move(*read);
    if (app::to_valid_utf8(bytes) != bytes)
        return std::unexpected(errors::record_unreadable("stream did not contain valid UTF-8"));
    return bytes;
}

Result<std::vector<fs::path>> json_entries(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::vector<fs::path>{};
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    std::vector<fs::path> entries;
    for (fs::directory_iterator end; it != end;) {
        // The extension is exactly "json": x.JSON, x.json.bak and a bare ".json" do not count.
        if (it->path().extension() == ".json") entries.push_back(it->path());
        it.increment(ec);
        // The platform gives no entry after one it fails to report; what was listed still counts.
        if (ec) break;
    }
    return entries;
}

std::string lossy_stem(const fs::path& file) { return app::to_valid_utf8(file.stem().string()); }

}  // namespace tarnwick::threads::detail
