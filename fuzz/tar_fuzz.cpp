// The tar reader fed anything in pieces of varying size, into a scratch folder under a small budget:
// it must answer, never crash, and never write outside the folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "installer/tar_reader.h"
#include "installer/unpack_target.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::installer;
    const fs::path& folder = scratch();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    auto target = UnpackTarget::open(folder, 4u << 20);
    if (!target) std::abort();
    TarReader reader(*target);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the piece size, so pieces that cut headers anywhere are tried.
    const std::size_t piece = size == 0 ? 1 : 1 + static_cast<std::uint8_t>(bytes.front()) * 7;
    bool refused = false;
    for (std::size_t at = 0; at < bytes.size() && !refused; at += piece)
        refused = !reader.feed(bytes.substr(at, piece));
    if (!refused) refused = !reader.finish();
    if (refused) target->discard();
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path() != folder) std::abort();
    return 0;
}
