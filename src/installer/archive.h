// Unpacking a downloaded asset into a tool's new install folder, by the kind its catalogue entry or
// release source declares (never guessed from the name or the bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "installer/install_error.h"

namespace tarnwick::installer {

enum class ArchiveKind : std::uint8_t {
    File = 0,    // the program itself, stored as is
    Gz = 1,      // one gzip-compressed file
    TarGz = 2,   // tar compressed with gzip
    TarXz = 3,   // tar compressed with xz
    TarBz2 = 4,  // tar compressed with bzip2
    Zip = 5,
    Vsix = 6,  // an editor extension package, which is a ZIP archive
};

// `bytes` is the whole asset; `folder` exists; `file_name` names a File or Gz asset's program,
// which is made executable. A refused archive leaves nothing in the folder that it put there.
// `budget` bounds each decoder's output and the file bytes written (tests lower it).
Unpacked<> unpack_archive(ArchiveKind kind, std::string_view bytes, const std::filesystem::path& folder,
                          std::string_view file_name, std::uint64_t budget = unpack_budget);

}  // namespace tarnwick::installer
