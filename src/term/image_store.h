// Media pasted into a plain terminal, kept as a private file that programs in the terminal can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "term/registry.h"

namespace tarnwick::term {

inline constexpr std::size_t max_pasted_media_bytes = 20971520;  // 20 MiB
// The folder of the data folder that holds pasted media.
inline constexpr std::string_view image_folder_name = "term-images";

// The file extension of an accepted media type (compared exactly), or termMediaUnsupported.
Result<std::string_view> media_extension(std::string_view mime);

// Checks, in order: the data folder resolves (noHomeDir), the size (termImageTooLarge), the terminal
// (termSessionNotFound), the media type (termMediaUnsupported), the data folder can be created
// (termFailed). Then writes the content to a new file (mode 0600) in the data folder's private
// image folder (mode 0700; termImageDirInsecure when it is not a folder of ours that only we can
// reach) and answers the file's path. The file goes when the terminal does.
Result<std::string> store_terminal_image(const TerminalRegistry& registry, std::uint32_t id,
                                         std::string_view data, std::string_view mime);

}  // namespace tarnwick::term
