/*
 * Reads the whole environ file of a process, splits it at the NUL bytes and returns the names and
 * values as a map, which is empty when the file can't be opened.
 */
#pragma once
// A process's environment as the kernel shows it (/proc/<pid>/environ), by name.
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tarnwick::testing {

inline std::map<std::string, std::string> process_environment(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> env;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto end = bytes.find('\0', at);
        const std::string entry = bytes.substr(at, end - at);
        const auto equals = entry.find('=');
        // Split at the first equals sign, so A=b=c gives A the value b=c; an entry without one is
        // left out.
        if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return env;
}

}  // namespace tarnwick::testing
