// An archive of one kind fed anything, unpacked into a scratch folder under a small budget: it must
// answer, never crash, never write outside the folder, and leave the folder empty when it refuses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "installer/archive.h"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "tarnwick-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        return fs::path(name) / "root";
    }();
    return folder;
}

bool empty_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_empty(folder, ec) && !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = scratch();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto unpacked = tarnwick::installer::unpack_archive(tarnwick::installer::ArchiveKind::TARNWICK_KIND, bytes,
                                                              folder, "tool", 4u << 20);
    // A refused archive leaves nothing of its own; nothing ever lands beside the folder.
    if (!unpacked && !empty_folder(folder)) std::abort();
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path() != folder) std::abort();
    return 0;
}
