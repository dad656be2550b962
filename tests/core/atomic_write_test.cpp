/*
 * Exercises replacing files on a real file system, singly and in batches. A write goes to a
 * temporary file, which a rename then moves over the target; the tests pass in their own rename to
 * see or break that moment. A batch fills all its temporaries before the first rename, and can
 * also be staged and committed in two steps. Child processes are used where a test must give up
 * rights or change what the kernel answers, since neither can be undone in the test process.
 */
#include "core/atomic_write.h"

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using editor::EditorIoError;
using editor::IoErrorClass;
using tarnwick::testing::read_file;
using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

constexpr uid_t unprivileged_id = 65534;  // nobody

// Sorted because a directory is read in no fixed order. Names with a leading dot are included, so
// a temporary file left behind shows up in the comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

double mtime_ms_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Milliseconds with a fraction: 2 s and 500000000 ns give 2500.0.
    return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec) / 1e6;
}

// A rename that records the temporary file it was handed before doing the real thing.
struct RecordingRename {
    // The operation holds a pointer to this object, which must stay in place until the write is
    // done. There is no lock, so it is for writes from one thread.
    std::vector<fs::path> sources;
    RenameOperation op() {
        return [this](const fs::path& from, const fs::path& to) {
            sources.push_back(from);
            return replacing_rename(from, to);
        };
    }
};

// The sequence number at the end of a temporary name.
std::uint32_t sequence_of(const fs::path& temp) {
    // Searches from the end, because the target's own name may contain hyphens:
    // ".main.rs.tarnwick-tmp-4242-5" gives 5.
    auto name = temp.filename().string();
    return static_cast<std::uint32_t>(std::stoul(name.substr(name.rfind('-') + 1)));
}

// Runs `body` in a child process without root's power to ignore permissions; answers its exit status.
int run_unprivileged(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        // The order matters: groups first, user last, because once the user id is given up the
        // process may no longer change its groups. A run that is not root skips all of this and
        // uses the rights it has.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                                 ::setresgid(unprivileged_id, unprivileged_id, unprivileged_id) != 0 ||
                                 ::setresuid(unprivileged_id, unprivileged_id, unprivileged_id) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 100 means the rights could not be given up and 101 that the child did not exit normally, so
    // a body should answer with other numbers. The child leaves through _exit, which keeps it from
    // running the test program's exit handlers a second time.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(EditorIoError, ClassOfOperatingSystemFailures) {
    struct Case {
        int error;
        IoErrorClass kind;
    };
    for (auto [error, kind] : std::initializer_list<Case>{{ENOENT, IoErrorClass::not_found},
                                                          {EEXIST, IoErrorClass::already_exists},
                                                          {EACCES, IoErrorClass::permission_denied},
                                                          {EPERM, IoErrorClass::permission_denied},
                                                          {EINVAL, IoErrorClass::invalid},
                                                          {EXDEV, IoErrorClass::other},
                                                          {ENOSPC, IoErrorClass::other}}) {
        // Built from the plain errno value; the message must come through unchanged, whatever
        // class the error falls in.
        std::error_code ec(error, std::generic_category());
        auto converted = editor::editor_io_error_from_io(ec);
        EXPECT_EQ(converted.kind, kind) << error;
        EXPECT_EQ(converted.message, ec.message());
    }
    // Fixes the number behind the name, so that inserting a class before it is noticed.
    EXPECT_EQ(static_cast<int>(IoErrorClass::other), 5);
}

TEST(AtomicWrite, NewFileIsRenamedIntoPlaceAndItsTimeAnswered) {
    TempDir dir;
    const auto target = dir.path() / "main.rs";
    RecordingRename rename;
    auto written = write_file_atomic(target, "fn main() {}\n", true, rename.op());
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(read_file(target), "fn main() {}\n");
    // The answered time is the one the file really has after the rename.
    EXPECT_DOUBLE_EQ(*written, mtime_ms_of(target));
    // This is in milliseconds; the same moment in seconds would be a thousand times smaller and
    // fail.
    EXPECT_GT(*written, 1.6e12);
    // Neither the temporary file nor its rename folder is left beside the target.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"main.rs"});

    ASSERT_EQ(rename.sources.size(), 1u);
    const auto temp = rename.sources.front();
    // Named for its rename in the write's own folder beside the target, under the same number.
    EXPECT_EQ(temp.parent_path(),
              atomic_rename_folder(dir.path(), static_cast<std::uint32_t>(::getpid()), sequence_of(temp)));
    EXPECT_TRUE(
        std::regex_match(temp.filename().string(),
                         std::regex(R"(\.main\.rs\.tarnwick-tmp-)" + std::to_string(::getpid()) + R"(-\d+)")))
        << temp;
}

// Makes this process's kernel answer an unnamed temporary file (O_TMPFILE) as a file system without
// them does; everything else goes through.
bool refuse_unnamed_files() {
    constexpr unsigned unnamed = 020000000;  // the O_TMPFILE bit without O_DIRECTORY
    // The jump numbers count the instructions to skip. Another architecture or another call lands
    // on the allow line, seventh counting from zero. For openat the third argument, the flags, is
    // masked with the bit: if it is set the allow line is skipped and the error returned. Adding
    // or removing an instruction means counting the jumps again.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, unnamed),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unnamed, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel takes a filter from an unprivileged process only after the first call, so the
    // order is fixed. A filter cannot be removed again, which is why this is called in a child
    // process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool traced(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The number after the ten characters of the label is the tracer's process id, 0 when there is
    // none. A process that is gone gives false as well.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("TracerPid:")) return std::stoi(line.substr(10)) != 0;
    return false;
}

// Where O_TMPFILE is refused the named temporary file stands in: what the kernel was asked, as
// strace saw it, shows its bytes flushed before the rename that puts it in place.
TEST(AtomicWrite, WithoutUnnamedFilesTheNamedTemporaryIsFlushedBeforeItsRename) {
    TempDir dir;
    const auto target = dir.path() / "settings.toml";
    write_file(target, "old\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Installed before the stop, so that a failure shows up as an exit where the parent
        // expects a stopped child.
        if (!refuse_unnamed_files()) ::_exit(100);
        ::raise(SIGSTOP);  // until the tracer is there
        ::_exit(write_file_atomic(target, "new\n", false) ? 0 : 1);
    }
    int status = 0;
    // WUNTRACED makes the wait return when the child stops, not just when it ends.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child could not refuse unnamed files: " << status;
    const auto log = dir.path() / "trace.log";
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        const std::string pid = std::to_string(child);
        ::execlp("strace", "strace", "-qq", "-f", "-e",
                 "trace=openat,fsync,fdatasync,rename,renameat,renameat2", "-o", log.c_str(), "-p",
                 pid.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Continuing the child before strace is attached would lose its first calls. The wait inside
    // does not block: it answers 0 while strace runs, and anything else ends the test instead of
    // looping forever.
    while (!traced(child)) {
        int tracer_status = 0;
        ASSERT_EQ(::waitpid(tracer, &tracer_status, WNOHANG), 0) << "strace ended before it attached";
        std::this_thread::yield();
    }
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // strace ends after the child it follows; only then is the log complete and worth reading.
    ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
    EXPECT_EQ(read_file(target), "new\n");

    // The named temporary file's descriptor, its flush, and the rename, in that order.
    std::ifstream trace(log);
    // Captures the descriptor the open call returned: a line ending in ") = 5" gives "5".
    // Requiring O_CREAT leaves out opens that do not create the file.
    const std::regex opened(
        R"(openat\(.*"[^"]*/\.settings\.toml\.tarnwick-tmp-[0-9]+-[0-9]+", [^)]*O_CREAT[^)]*\) = ([0-9]+))");
    std::string fd;
    bool refused_unnamed = false, flushed = false, renamed_after_flush = false;
    // Walks the log in order. A flush counts only on the captured descriptor, with the closing
    // parenthesis keeping 5 apart from 51. The rename takes over the flag as it stands, so a
    // rename before the flush leaves false.
    for (std::string line; std::getline(trace, line);) {
        std::smatch m;
        if (line.find("O_TMPFILE") != std::string::npos && line.find("EOPNOTSUPP") != std::string::npos)
            refused_unnamed = true;
        else if (fd.empty() && std::regex_search(line, m, opened))
            fd = m[1];
        else if (!fd.empty() && (line.find("fsync(" + fd + ")") != std::string::npos ||
                                 line.find("fdatasync(" + fd + ")") != std::string::npos))
            flushed = true;
        else if (line.find("rename") != std::string::npos && line.find(".tarnwick-tmp-") != std::string::npos)
            renamed_after_flush = flushed;
    }
    EXPECT_TRUE(refused_unnamed) << "the unnamed file was not asked for";
    EXPECT_FALSE(fd.empty()) << "no named temporary file";
    EXPECT_TRUE(flushed) << "the named temporary file was never flushed";
    EXPECT_TRUE(renamed_after_flush) << "the rename came before the flush";
}

TEST(AtomicWrite, TempPathForm) {
    EXPECT_EQ(atomic_temp_path("/w/src/main.rs", 4242, 5), "/w/src/.main.rs.tarnwick-tmp-4242-5");
    // The folder carries the same process id and number as the file, but not the target's name.
    EXPECT_EQ(atomic_rename_folder("/w/src", 4242, 5), "/w/src/.tarnwick-tmp-4242-5");
    // The root has no file name, so nothing stands between the leading dot and the suffix.
    EXPECT_EQ(atomic_temp_path("/", 1, 0), "/..tarnwick-tmp-1-0");
    // A byte that is not UTF-8 becomes the replacement character, three bytes long. The literals
    // are split because a "b" right after \xFF would be read as another hex digit.
    EXPECT_EQ(atomic_temp_path("/w/a\xFF"
                               "b",
                               7, 2),
              "/w/.a\xEF\xBF\xBD"
              "b.tarnwick-tmp-7-2");
}

TEST(AtomicWrite, EveryCallThatCreatesATempTakesTheNextNumber) {
    TempDir dir;
    RecordingRename rename;
    ASSERT_TRUE(write_file_atomic(dir.path() / "a", "1", true, rename.op()));
    ASSERT_TRUE(write_file_atomic(dir.path() / "a", "2", true, rename.op()));
    // Stops at the directory check: takes no number.
    ASSERT_FALSE(write_file_atomic(dir.path(), "x", true, rename.op()));
    ASSERT_TRUE(write_file_atomic(dir.path() / "a", "3", true, rename.op()));
    // Fails to create its temp in a missing folder: takes a number all the same.
    auto missing = write_file_atomic(dir.path() / "no" / "a", "x", true, rename.op());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorClass::not_found);
    ASSERT_TRUE(write_file_atomic(dir.path() / "a", "4", true, rename.op()));

    // Six calls, but four reached the rename.
    ASSERT_EQ(rename.sources.size(), 4u);
    // The numbers are compared with the first one and not with 0, since other writes in this
    // process may have taken numbers before.
    const auto first = sequence_of(rename.sources[0]);
    EXPECT_EQ(sequence_of(rename.sources[1]), first + 1);
    EXPECT_EQ(sequence_of(rename.sources[2]), first + 2);
    // Four and not three: the write into the folder that does not exist used up first + 3.
    EXPECT_EQ(sequence_of(rename.sources[3]), first + 4);
    EXPECT_EQ(read_file(dir.path() / "a"), "4");
}

TEST(AtomicWrite, ConcurrentWritersNeverShareATempName) {
    TempDir dir;
    std::mutex lock;
    std::set<std::string> seen;
    bool clash = false;
    // Called from all four threads at once. The lock covers only the set and the flag and is
    // released before the real rename, so the renames can still overlap.
    RenameOperation rename = [&](const fs::path& from, const fs::path& to) {
        {
            std::lock_guard guard(lock);
            // The insert reports false for a name already in the set, and one clash is remembered
            // to the end.
            clash |= !seen.insert(from.string()).second;
        }
        return replacing_rename(from, to);
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(write_file_atomic(dir.path() / "f", std::to_string(t), true, rename));
        });
    // All writers must be finished before the set and the flag are read without the lock.
    for (auto& w : writers) w.join();
    EXPECT_FALSE(clash);
    // Four threads with 200 writes each, every one under a name of its own.
    EXPECT_EQ(seen.size(), 800u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
}

TEST(AtomicWrite, ThroughASymlinkTheTargetIsReplacedAndTheLinkStays) {
    TempDir dir;
    const auto real = dir.path() / "real" / "notes.md";
    write_file(real, "old");
    fs::create_directories(dir.path() / "links");
    const auto link = dir.path() / "links" / "notes.md";
    // A relative link is resolved from its own folder, here "links", and must come back letter for
    // letter below.
    fs::create_symlink("../real/notes.md", link);

    RecordingRename rename;
    auto written = write_file_atomic(link, "new", true, rename.op());
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // Asks about the link itself without following it; a write that replaced the link would leave
    // a regular file here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(fs::read_symlink(link), "../real/notes.md");
    EXPECT_EQ(read_file(real), "new");
    // The temp lies beside the real file (in the write's rename folder there), so the rename stays on
    // one volume.
    ASSERT_EQ(rename.sources.size(), 1u);
    // The write resolves the link to its real place, so the expected folder is made canonical too,
    // in case the path to the temporary directory runs through links.
    EXPECT_EQ(rename.sources[0].parent_path(),
              atomic_rename_folder(fs::canonical(dir.path() / "real"), static_cast<std::uint32_t>(::getpid()),
                                   sequence_of(rename.sources[0])));
    EXPECT_TRUE(std::regex_match(rename.sources[0].filename().string(),
                                 std::regex(R"(\.notes\.md\.tarnwick-tmp-.*)")));
    EXPECT_EQ(names_in(dir.path() / "real"), std::vector<std::string>{"notes.md"});
}

TEST(AtomicWrite, DanglingSymlinkIsAnsweredAsNotFound) {
    TempDir dir;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "link");
    auto written = write_file_atomic(dir.path() / "link", "x", true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoErrorClass::not_found);
    // The file the link points to is not created on the way.
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(AtomicWrite, PermissionBitsOfTheTargetAreCarriedOver) {
    // Root writes a read-only file all the same; what matters is that it stays read-only.
    for (mode_t mode : {0444, 0640, 0755}) {
        // A new directory for each mode, so no file from the round before is in the way.
        TempDir dir;
        const auto target = dir.path() / "locked.txt";
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        auto written = write_file_atomic(target, "new", true);
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(mode_of(target), mode) << std::oct << mode;
    }
}

TEST(AtomicWrite, ReadOnlyTargetWithoutRootIsReplacedAndStaysReadOnly) {
    TempDir dir;
    // Replacing a file needs write permission on its folder, not on the file, so the folder is
    // opened to the child.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const auto target = dir.path() / "locked.txt";
    write_file(target, "old");
    if (::geteuid() == 0) {
        // Gives the file to the user the child turns into; without root the test already owns it.
        ASSERT_EQ(::chown(target.c_str(), unprivileged_id, unprivileged_id), 0);
    }
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    int status = run_unprivileged([&] { return write_file_atomic(target, "new", true) ? 0 : 1; });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0444u);
}

TEST(AtomicWrite, FolderThatRefusesTheTempIsWrittenInPlace) {
    TempDir dir;
    // The unprivileged child must be able to walk to the folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto folder = dir.path() / "sealed";
    const auto target = folder / "settings.toml";
    write_file(target, "old");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), unprivileged_id, unprivileged_id), 0);
    }
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // Sealed last, because the file has to be created in it first. From here on its owner can
    // change the existing file but add no name beside it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // 0: written; 2: refused with permission denied; 3: another failure.
    auto attempt = [](const fs::path& file, bool in_place, std::string_view bytes) {
        return run_unprivileged([&] {
            auto written = write_file_atomic(file, bytes, in_place);
            // 4 stands for a write that succeeded but answered a time that is not above zero.
            if (written) return *written > 0 ? 0 : 4;
            return written.error().kind == IoErrorClass::permission_denied ? 2 : 3;
        });
    };
    // Without leave to write in place, the refusal of the temporary file is passed on and the old
    // content stays. With leave, the same refusal leads to the bytes being written into the target
    // itself.
    EXPECT_EQ(attempt(target, false, "refused"), 2);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(attempt(target, true, "in place"), 0);
    EXPECT_EQ(read_file(target), "in place");
    // A new file cannot be written in place: there is no target to write into.
    EXPECT_EQ(attempt(folder / "new.toml", true, "x"), 2);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"settings.toml"});
}

TEST(AtomicWrite, FolderIsRefusedAndNothingIsCreated) {
    TempDir dir;
    const auto folder = dir.path() / "w";
    fs::create_directories(folder);
    auto written = write_file_atomic(folder, "x", true);
    ASSERT_FALSE(written);
    // Both the text and the class are compared, and the class is invalid, not the one for other
    // failures.
    EXPECT_EQ(written.error(), (EditorIoError{folder.string() + " is a directory", IoErrorClass::invalid}));
    EXPECT_TRUE(names_in(folder).empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"w"});
}

TEST(AtomicWrite, EmptyBytesLeaveAnEmptyFile) {
    TempDir dir;
    const auto target = dir.path() / "f.txt";
    write_file(target, "something");
    ASSERT_TRUE(write_file_atomic(target, "", true));
    EXPECT_TRUE(fs::exists(target));
    // The old content must be gone completely, while the file itself stays.
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, FailingRenameRemovesTheTempAndAnswersTheFailure) {
    struct Case {
        int error;
        IoErrorClass kind;
    };
    for (auto [error, kind] : std::initializer_list<Case>{{EXDEV, IoErrorClass::other},
                                                          {EACCES, IoErrorClass::permission_denied}}) {
        TempDir dir;
        const auto target = dir.path() / "f.txt";
        write_file(target, "old");
        fs::path handed;
        // Reports a failure without moving anything, and keeps the temporary's path so that its
        // removal can be checked.
        auto written = write_file_atomic(target, "new", true, [&](const fs::path& from, const fs::path&) {
            handed = from;
            EXPECT_EQ(read_file(from), "new");  // complete before the rename
            return std::expected<void, std::error_code>(
                std::unexpected(std::error_code(error, std::generic_category())));
        });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(),
                  (EditorIoError{std::error_code(error, std::generic_category()).message(), kind}));
        EXPECT_FALSE(handed.empty());
        EXPECT_FALSE(fs::exists(handed));
        // Leave to write in place was given, yet the target keeps its old bytes even for EACCES: a
        // failed rename does not lead to writing in place.
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.txt"});
    }
}

// Names in the folders that are temporary files of this process.
std::size_t temps_in(const std::vector<fs::path>& folders) {
    // Looks at the direct entries only. The rename folder carries the same mark in its name, so it
    // is counted without looking inside.
    std::size_t n = 0;
    for (const auto& folder : folders)
        for (const auto& name : names_in(folder)) n += name.find(".tarnwick-tmp-") != std::string::npos;
    return n;
}

TEST(AtomicWriteBatch, EveryTempIsFilledBeforeTheFirstRenameAndTargetsKeepTheirBits) {
    TempDir dir;
    const std::vector<fs::path> folders{dir.path() / "a", dir.path() / "b", dir.path() / "c"};
    for (const auto& folder : folders) fs::create_directories(folder);
    // More files than the batch keeps open at once, half of them there already with bits of their own.
    std::vector<fs::path> targets;
    std::vector<std::string> contents;
    // Spreads 300 files over three folders; those with an even number exist beforehand with mode
    // 0640, the odd ones are new.
    for (int i = 0; i < 300; ++i) {
        targets.push_back(folders[static_cast<std::size_t>(i % 3)] / ("f" + std::to_string(i)));
        contents.push_back("content " + std::to_string(i) + "\n");
        if (i % 2 == 0) {
            write_file(targets.back(), "old");
            ::chmod(targets.back().c_str(), 0640);
        }
    }
    std::vector<AtomicWrite> writes;
    // Runs after both vectors are complete, so no later push_back can move the strings and paths
    // the batch is given.
    for (std::size_t i = 0; i < targets.size(); ++i) writes.push_back({targets[i], contents[i]});
    std::vector<std::size_t> temps_seen;
    AtomicBatchOptions options;
    // Applies to files that do not exist yet: the odd ones end with 0600, the even ones keep their
    // 0640.
    options.new_file_mode = 0600;
    options.rename = [&](const fs::path& from, const fs::path& to) {
        temps_seen.push_back(temps_in(folders));
        // The position of the target in the list says which content its temporary must hold.
        const auto at = std::ranges::find(targets, to) - targets.begin();
        EXPECT_EQ(read_file(from), contents[static_cast<std::size_t>(at)]);  // complete before its rename
        return replacing_rename(from, to);
    };
    ASSERT_TRUE(write_files_atomic(writes, options));
    ASSERT_EQ(temps_seen.size(), targets.size());
    // At the first rename all 300 temporaries are there under a name, so none was still to be made
    // when the first target changed.
    EXPECT_EQ(temps_seen.front(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(read_file(targets[i]), contents[i]);
        EXPECT_EQ(mode_of(targets[i]), i % 2 == 0 ? 0640u : 0600u) << targets[i];
    }
    EXPECT_EQ(temps_in(folders), 0u);
    // An empty batch is a success.
    EXPECT_TRUE(write_files_atomic({}));
}

TEST(AtomicWriteBatch, AFailureMidwaySaysWhichAndHowManyAreInPlace) {
    struct Case {
        const char* what;
        bool missing_folder;  // the third target's folder is not there: its temp cannot be made
        std::size_t written;
    };
    // The same third file fails in two phases. When its temporary cannot be made, no rename has
    // run and 0 files are in place; when its rename fails, files 0 and 1 have already been moved
    // and 2 are.
    for (const auto& c : {Case{"filling", true, 0}, Case{"renaming", false, 2}}) {
        TempDir dir;
        const auto folder = dir.path() / "f";
        fs::create_directories(folder);
        std::vector<fs::path> targets;
        for (int i = 0; i < 4; ++i) {
            targets.push_back((c.missing_folder && i == 2 ? dir.path() / "gone" : folder) /
                              std::to_string(i));
            if (i != 2 || !c.missing_folder) write_file(targets.back(), "old");
        }
        std::vector<AtomicWrite> writes;
        for (const auto& target : targets) writes.push_back({target, "new"});
        AtomicBatchOptions options;
        options.rename = [&](const fs::path& from,
                             const fs::path& to) -> std::expected<void, std::error_code> {
            // Refuses only the third target; the others are really renamed.
            if (to == targets[2]) return std::unexpected(std::error_code(EXDEV, std::generic_category()));
            return replacing_rename(from, to);
        };
        auto written = write_files_atomic(writes, options);
        ASSERT_FALSE(written) << c.what;
        EXPECT_EQ(written.error().index, 2u) << c.what;
        EXPECT_EQ(written.error().written, c.written) << c.what;
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (i != 2 || !c.missing_folder) {
                // After the failed rename files 0 and 1 hold the new text and 2 and 3 the old: the
                // renames already made are not rolled back, and the later ones are not tried.
                EXPECT_EQ(read_file(targets[i]), i < c.written ? "new" : "old") << c.what << " " << i;
            }
        // The temporaries of the files that were never renamed must be cleared away too.
        EXPECT_EQ(temps_in({folder}), 0u) << c.what;
    }
}

TEST(AtomicWriteBatch, AStagedBatchTouchesNoTargetUntilItsCommitAndLeavesNoTempWhenLetGo) {
    TempDir dir;
    const auto folder = dir.path() / "f";
    fs::create_directories(folder);
    std::vector<fs::path> targets;
    for (int i = 0; i < 3; ++i) {
        targets.push_back(folder / std::to_string(i));
        if (i != 1) write_file(targets.back(), "old");  // the second is a new file
    }
    std::vector<AtomicWrite> writes;
    for (const auto& target : targets) writes.push_back({target, "new"});
    // The round without a commit has to come first: it expects the old contents and no second
    // file, and the commit changes both.
    for (const bool commit : {false, true}) {
        {
            // The staged batch lives in a block of its own, so it is destroyed before the checks
            // that follow.
            auto staged = stage_files_atomic(writes);
            ASSERT_TRUE(staged);
            // Filled and on the disk, but without a name until the commit: nothing a listing sees.
            EXPECT_EQ(temps_in({folder}), 0u);
            EXPECT_EQ(read_file(targets[0]), "old");
            EXPECT_FALSE(fs::exists(targets[1]));
            auto moved = std::move(*staged);  // the temporaries go with the batch
            if (commit) {
                ASSERT_TRUE(moved.commit());
            }
        }
        // Holds in both rounds: a batch let go without a commit and one that was committed leave
        // nothing behind.
        EXPECT_EQ(temps_in({folder}), 0u) << commit;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (commit) {
                EXPECT_EQ(read_file(targets[i]), "new") << i;
            } else if (i != 1) {
                EXPECT_EQ(read_file(targets[i]), "old") << i;
            }
        }
        if (!commit) {
            EXPECT_FALSE(fs::exists(targets[1]));
        }
    }
}

}  // namespace
}  // namespace tarnwick::app
