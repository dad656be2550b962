// The one checked open: a regular file opens and reads; a FIFO, a socket, a device and a folder are
// refused at once by their kind, without blocking.
#include "core/regular_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::TempDir;
using tarnwick::testing::write_file;

// Makes a file, a FIFO and a bound socket in a temporary folder, then puts each odd kind to both
// the open and the read, which must agree on the cause.
TEST(RegularFile, OnlyARegularFileOpensAndTheRestIsToldByItsKind) {
    TempDir dir;
    const auto file = dir.path() / "notes.txt";
    write_file(file, "hello\n");
    const auto fifo = dir.path() / "build.log";
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socket_path = dir.path() / "agent.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte less than the array is copied, so the path always
    // ends in a null.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's file; no listen is needed, as nothing connects.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    EXPECT_EQ(read_regular_file(file, 100).value(), "hello\n");
    // The file has 6 bytes: over the limit it is refused, not returned in part.
    EXPECT_EQ(read_regular_file(file, 3).error(), file.string() + ": larger than 3 bytes");
    struct Case {
        fs::path path;
        std::string cause;
    };
    for (const auto& c : std::vector<Case>{{fifo, "it is a FIFO, not a regular file"},
                                           {socket_path, "it is a socket, not a regular file"},
                                           {"/dev/null", "it is a device, not a regular file"},
                                           {dir.path(), "it is a folder, not a regular file"}}) {
        auto opened = open_regular_file(c.path);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.error().cause(), c.cause) << c.path;
        // Tells a path of the wrong kind from one that names nothing, as the missing file below
        // does.
        EXPECT_FALSE(opened.error().absent());
        EXPECT_EQ(read_regular_file(c.path, 100).error(), c.path.string() + ": " + c.cause);
    }
    auto missing = open_regular_file(dir.path() / "gone");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().absent());
    ::close(listener);
}

}  // namespace
}  // namespace tarnwick::app
