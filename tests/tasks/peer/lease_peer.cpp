// A second workbench instance over one data folder, for the suites that need another process:
//   hold <worker folder>                      takes its own instance lock, prints its name, and waits
//                                             until it is killed (or its standard input closes)
//   rewrite <worker folder> <path> <count>    writes the lease of <path> <count> times, each with a
//                                             new heartbeat, then prints "done"
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "tasks/instances.h"
#include "tasks/lease_file.h"

using namespace tarnwick;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string_view mode = argv[1];
    const std::filesystem::path folder = argv[2];
    if (mode == "hold") {
        const auto& own = tasks::own_instance(folder / "instances");
        std::printf("%s %s\n", own.name.c_str(), own.held ? "held" : "not-held");
        std::fflush(stdout);
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        return 0;
    }
    if (mode == "rewrite" && argc == 5) {
        const std::filesystem::path keyed = argv[3];
        const int count = std::stoi(argv[4]);
        tasks::LeaseFile lease{.lease_id = "lease",
                               .task_id = "T-1",
                               .run_id = "run",
                               .owner_instance = tasks::own_instance(folder / "instances").name,
                               .taken_at = "2026-01-01T00:00:00Z",
                               .heartbeat = {},
                               .delivery_key = "key",
                               .base = "",
                               .worktree = keyed.string(),
                               .repo = keyed.string(),
                               .expires_at = {},
                               .spec_hash = {},
                               .spec_ref = {}};
        for (int i = 0; i < count; ++i) {
            lease.heartbeat =
                "beat " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.');
            if (!tasks::write_lease_file(folder, keyed, lease)) return 1;
        }
        std::printf("done\n");
        return 0;
    }
    return 2;
}
