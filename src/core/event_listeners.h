// Listeners of one event name inside the program (the phone relay): called on the emitting thread
// with the payload of every later emission of that name, to all windows or to one, whether or not a
// shell took it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::app::events {

using Listener = std::function<void(std::string_view payload_json)>;
// The id takes the listener away again.
std::uint64_t listen(std::string name, Listener listener);
void unlisten(std::uint64_t id);

}  // namespace tarnwick::app::events
