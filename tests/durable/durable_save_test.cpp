// Every save of a record is durable: its bytes are written to a file of their own, that file is forced
// to the disk, renamed over the record, and the folder is forced to the disk after the rename, in that
// order (a record made once is linked into place instead of renamed). The program's calls of write,
// fsync, rename (renameat2 among them) and link are taken here, in a program of their own,
// and recorded while a save runs; a save that drops or reorders any of the four steps fails.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_write.h"
#include "core/folders.h"
#include "core/store.h"
#include "editor/language/packs.h"
#include "leases/work_report.h"
#include "machine/preferences.h"
#include "mcp/footprint.h"
#include "profiles/store.h"
#include "projects/state_store.h"
#include "rundiagnosis/registry.h"
#include "support/temp_home.h"
#include "threads/record.h"
#include "uistate/store.h"

namespace {

namespace fs = std::filesystem;

struct Call {
    enum Kind { write, fsync, rename } kind;
    dev_t dev = 0;
    ino_t ino = 0;
    bool folder = false;
    std::string to;  // rename: the path renamed to
};

std::atomic<bool> recording{false};
thread_local bool inside = false;
std::mutex calls_mutex;
std::vector<Call> calls;

void record_fd(Call::Kind kind, int fd) {
    if (!recording.load() || inside) return;
    inside = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(calls_mutex);
        calls.push_back({kind, st.st_dev, st.st_ino, S_ISDIR(st.st_mode), {}});
    }
    inside = false;
}

void record_rename(int folder_fd, const char* to) {
    if (!recording.load() || inside) return;
    inside = true;
    std::string path = to;
    if (folder_fd != AT_FDCWD && !path.starts_with('/')) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder_fd);
        std::error_code ec;
        path = (fs::read_symlink(link, ec) / path).string();
    }
    {
        std::lock_guard lock(calls_mutex);
        calls.push_back({Call::rename, 0, 0, false, path});
    }
    inside = false;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's own calls land here first (the libraries are linked into this program), then go on to
// the C library.
extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t written = next(fd, bytes, size);
    if (written > 0) record_fd(Call::write, fd);
    return written;
}
extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const int done = next(fd);
    if (done == 0) record_fd(Call::fsync, fd);
    return done;
}
extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int done = next(from, to);
    if (done == 0) record_rename(AT_FDCWD, to);
    return done;
}
// A record made once is linked into place instead.
extern "C" int link(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("link");
    const int done = next(from, to);
    if (done == 0) record_rename(AT_FDCWD, to);
    return done;
}
extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    const int done = next(from_folder, from, to_folder, to);
    if (done == 0) record_rename(to_folder, to);
    return done;
}

// A file users edit by hand is put in place by a swap with what stood there (or a rename that
// replaces nothing), which the compare at the rename needs.
extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const int done = next(from_folder, from, to_folder, to, flags);
    if (done == 0) record_rename(to_folder, to);
    return done;
}

namespace tarnwick::testing {
namespace {

// The calls one save made.
std::vector<Call> calls_of(const std::function<bool()>& save) {
    {
        std::lock_guard lock(calls_mutex);
        calls.clear();
    }
    recording = true;
    const bool saved = save();
    recording = false;
    EXPECT_TRUE(saved);
    std::lock_guard lock(calls_mutex);
    return calls;
}

// What is wrong with the calls of a save, empty when each record renamed into place went through the
// four steps in order: written, forced to the disk after its last write, renamed, its folder forced
// to the disk after the rename.
std::string faults_of(const std::vector<Call>& made) {
    std::string faults;
    std::size_t renames = 0;
    for (std::size_t at = 0; at < made.size(); ++at) {
        if (made[at].kind != Call::rename) continue;
        ++renames;
        const fs::path target = made[at].to;
        struct stat file {
        }, folder{};
        if (::stat(target.c_str(), &file) != 0 || ::stat(target.parent_path().c_str(), &folder) != 0) {
            faults += target.string() + " is not there after its rename\n";
            continue;
        }
        const auto is = [](const Call& call, const struct stat& st) {
            return call.dev == st.st_dev && call.ino == st.st_ino;
        };
        std::optional<std::size_t> last_write, synced, folder_synced;
        for (std::size_t k = 0; k < at; ++k)
            if (made[k].kind == Call::write && is(made[k], file)) last_write = k;
        for (std::size_t k = last_write.value_or(0); k < at; ++k)
            if (made[k].kind == Call::fsync && is(made[k], file) && last_write) synced = k;
        for (std::size_t k = at + 1; k < made.size() && !folder_synced; ++k)
            if (made[k].kind == Call::fsync && made[k].folder && is(made[k], folder)) folder_synced = k;
        if (!last_write) faults += target.string() + ": its bytes were not written before the rename\n";
        if (!synced) faults += target.string() + ": its file was not forced to the disk before the rename\n";
        if (!folder_synced)
            faults += target.string() + ": its folder was not forced to the disk after the rename\n";
    }
    if (renames == 0) faults += "nothing was renamed into place\n";
    return faults;
}

class DurableSave : public TempHome {
protected:
    fs::path folder() const { return root() / "records"; }
};

TEST_F(DurableSave, EveryWayOfSavingARecordWritesFlushesRenamesAndFlushesItsFolder) {
    const std::string text = R"({"id":"r","note":"kept"})";
    struct Case {
        const char* name;
        std::function<bool()> save;
    };
    const std::vector<Case> cases{
        {"save_text_atomic", [&] { return app::save_text_atomic(folder() / "text.json", text).has_value(); }},
        {"save_json_atomic",
         [&] {
             return app::save_json_atomic(folder() / "json.json", nlohmann::ordered_json{{"id", "j"}})
                 .has_value();
         }},
        {"save_rooted_text_atomic",
         [&] { return app::save_rooted_text_atomic(root(), "records/rooted.json", text).has_value(); }},
        {"write_file_atomic",
         [&] { return app::write_file_atomic(folder() / "editor.txt", text, false).has_value(); }},
        {"write_files_atomic",
         [&] {
             const std::vector<app::AtomicWrite> writes{{folder() / "a.txt", text},
                                                        {folder() / "b.txt", text}};
             return app::write_files_atomic(writes).has_value();
         }},
        {"a thread record",
         [&] {
             threads::ThreadRecord record;
             record.id = "t1";
             record.name = "T";
             record.agent_profile_id = "p";
             record.created_at = "2026-01-01T00:00:00Z";
             return threads::write_thread_record(app::threads_dir().value(), record.id, record).has_value();
         }},
        {"a project's state",
         [&] {
             return projects::save_project_state({.id = "shop", .root = (root() / "shop").string()})
                 .has_value();
         }},
        {"the machine preferences",
         [&] { return machine::save_preferences(machine::Preferences{}).has_value(); }},
        {"the window state", [&] { return uistate::save_ui_state(uistate::UiState{}, false).has_value(); }},
        {"a launch profile",
         [&] {
             auto profile = profiles::agent_profile_from_json_text(
                 R"({"id":"p","name":"P","command":"agent","resume":{"kind":"none"}})");
             return profile && profiles::write_agent_profile(root() / "agents", *profile).has_value();
         }},
        {"the run diagnoses' store",
         [&] {
             rundiagnosis::Registry registry(
                 rundiagnosis::RegistryOptions{.store_folder = root() / "diagnoses"});
             return registry.save().has_value();
         }},
        {"an agent's footprint",
         [&] {
             return mcp::write_footprint_file(root() / "footprints", "t1", "2026-01-01T00:00:00Z")
                 .has_value();
         }},
        {"a work report, made once",
         [&] {
             static int made = 0;
             leases::WorkReport report;
             report.task = "T-1";
             report.state = "approved";
             auto written =
                 leases::write_work_report(root() / "leases", "w" + std::to_string(++made), report);
             return written && *written;
         }},
        {"the chosen language pack",
         [&] {
             return editor::language::write_choice(root() / "languages" / "choice", "es-ES").has_value();
         }},
    };
    fs::create_directories(folder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Once for a new record, once over the one there.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(faults_of(calls_of(c.save)), "") << "round " << round;
    }
    EXPECT_EQ(read_file(folder() / "text.json"), text);
}

}  // namespace
}  // namespace tarnwick::testing
