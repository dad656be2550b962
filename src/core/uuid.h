// Random identifiers for new records (questions, projects, threads, a log's boot).
#pragma once

#include <string>

namespace tarnwick::app {

// A random version 4 UUID in its 36-character lowercase hyphenated form (8-4-4-4-12).
std::string random_uuid_v4();

}  // namespace tarnwick::app
