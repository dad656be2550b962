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
// with GL either, and none of it is loaded there: Mesa's software driver brings LLVM, whose relocated
// tables alone are 8 MiB of every process that loads it. GTK would open GLX when the display opens (the
// driver and its drawing threads); WebKit's DMA-BUF renderer opens EGL with the web context; and
// starting a web process opens EGL again to find the render device it is to be given, unless it is
// named. There is none where GL is software, so the name given is one that no device has: the web
// process then draws without a device, as it does when none is found. Set in the shell's environment
// before the display opens, kept from the program's children, a value the user set kept.
inline constexpr EngineSetting kNoToolkitGl{"GDK_GL", "disable"};
inline constexpr EngineSetting kNoDmabufRenderer{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
inline constexpr EngineSetting kNoRenderDevice{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none"};
inline constexpr EngineSetting kSoftwareGraphicsSettings[] = {kNoToolkitGl, kNoDmabufRenderer,
                                                              kNoRenderDevice};

}  // namespace tarnwick::shell::webkit
