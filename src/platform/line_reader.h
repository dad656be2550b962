// The one reader of a descriptor's output a line at a time: a child's pipe read to its end by a
// thread of its own, each line handed on as it completes.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/process.h"

namespace tarnwick::platform {

// Reads `fd` to its end and hands each line to `line` without its line feed. What is held without a
// line feed goes on in pieces of `longest` bytes once it reaches that size, so a stream that never
// ends a line cannot grow the buffer, and what follows the last line feed comes last. A failed read
// ends the reading as the end does, with its cause (the lines before it have been handed on).
SysResult<void> read_lines(int fd, std::size_t longest, const std::function<void(std::string_view)>& line);

}  // namespace tarnwick::platform
