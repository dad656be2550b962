// Whether the web view's graphics would be drawn by the processor. Kept free of GTK so it can be
// checked on its own.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnwick::shell::webkit {

// True when GL can only be software here: Mesa is told to draw in software (LIBGL_ALWAYS_SOFTWARE,
// `always_software`, set and not "0"), or `dev` holds no device a graphics driver draws through (a
// DRM render node dri/renderD*, or NVIDIA's nvidiactl). Without a graphics card a WebGL context is a
// processor's renderer whose buffers and textures live in the page's own memory.
bool graphics_in_software(const std::filesystem::path& dev, std::string_view always_software);

}  // namespace tarnwick::shell::webkit
