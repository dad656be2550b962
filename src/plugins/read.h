// What every plugin reader and check gives: its value, or exactly one fault text.
#pragma once

#include <expected>
#include <string>

namespace tarnwick::plugins {

template <class T>
using Read = std::expected<T, std::string>;

}  // namespace tarnwick::plugins
