// Which workbench instances sharing a data folder are alive. Each running process is an instance
// with a random name that holds an exclusive lock on `<worker folder>/instances/<name>.lock` from
// its first liveness question or claim until it ends; the system drops the lock when the process
// dies, however it dies. A lease counts as held exactly while its owner holds that lock: nothing is
// decided by time stamps.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::tasks {

struct OwnInstance {
    std::string name;  // a version 4 UUID, drawn once per process
    bool held = false;
    std::filesystem::path lock_file;
};

// This process's instance: the first call takes the lock in `instances_folder` (created when
// missing); later calls answer the same record whatever folder they name. A lock that cannot be
// taken leaves `held` false; the name still signs the leases this instance writes.
const OwnInstance& own_instance(const std::filesystem::path& instances_folder);

enum class InstanceLiveness { alive, dead, unknown };
std::string_view to_text(InstanceLiveness liveness);

// 1 to 128 ASCII letters, digits, '-' or '_': the only instance names read from a file that are
// looked for as lock files.
bool is_plain_token(std::string_view text);

// Whether the named instance holds its lock in `<worker folder>/instances`. Only `dead` lets a caller
// take over, release or delete anything; every failure to tell is `unknown`, warned once per process.
InstanceLiveness instance_liveness(const std::filesystem::path& worker_folder, std::string_view name);

// Removes the lock files of dead instances; their names, ascending.
std::vector<std::string> reap_dead_instances(const std::filesystem::path& worker_folder);

// One "[worker]" line of the error log.
void worker_log(std::string_view line);

}  // namespace tarnwick::tasks
