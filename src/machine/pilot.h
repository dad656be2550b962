// The pages whose pilot is active, by window label. The vigil's pilot input is whether any page's
// pilot is: a page that closes, or whose event stream ends, takes its own part with it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::machine {

void set_window_pilot(std::string_view label, bool active);
// The window closed or its page went: its pilot counts no more.
void forget_window_pilot(std::string_view label);
// How many pages' pilots are active.
std::size_t active_window_pilots();

}  // namespace tarnwick::machine
