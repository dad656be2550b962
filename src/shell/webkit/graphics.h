// Whether the web view's graphics would be drawn by the processor. Kept free of GTK so it can be
// checked on its own.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/webkit/collect.h"

namespace tarnwick::shell::webkit {

// True when GL can only be software here: Mesa is told to draw in software (LIBGL_ALWAYS_SOFTWARE,
// `always_software`, set and not "0"), or `dev` holds no device a graphics driver draws through (a
// DRM render node dri/renderD*, or NVIDIA's nvidiactl). Without a graphics card a WebGL context is a
// processor's renderer whose buffers and textures live in the page's own memory.
bool graphics_in_software(const std::filesystem::path& dev, std::string_view always_software);

// Where GL is software the page is composited without it, so nothing of the window's own process draws
// with GL either. GTK would otherwise open GLX when the display opens, which loads Mesa's software
// driver and starts its drawing threads, and WebKit's DMA-BUF renderer loads the driver a second time;
// set in the shell's environment before the display opens, kept from the program's children, a value
// the user set kept.
inline constexpr EngineSetting kNoToolkitGl{"GDK_GL", "disable"};
inline constexpr EngineSetting kNoDmabufRenderer{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
inline constexpr EngineSetting kSoftwareGraphicsSettings[] = {kNoToolkitGl, kNoDmabufRenderer};

}  // namespace tarnwick::shell::webkit
