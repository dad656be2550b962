// The logind inhibitor over a real D-Bus: a private dbus-daemon stands in for the system bus, and a
// small service on it answers as org.freedesktop.login1 does (or refuses, or is not there).
#include "platform/power.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace tarnwick::platform {
namespace {

using namespace tarnwick::testing;

// A dbus-daemon of our own, ended with the test.
class PrivateBus {
public:
    // The child becomes dbus-daemon with its standard output on the pipe, and the parent reads the
    // printed bus address from the other end. If the pipe, the fork or the exec fails, or no full
    // line arrives, address() stays empty, so a test must check it before using the bus.
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            // Its complaints about fd limits are no concern of the test.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
            ::close(out[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                     "--print-address=1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char buffer[512];
        std::string line;
        pollfd wait{out[0], POLLIN, 0};
        // One read may bring only part of the address, so pieces are joined until a newline shows
        // that it is whole. The loop also ends at end of file, as when the exec failed and the
        // child left, or when ten seconds pass with nothing to read.
        while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateBus() {
        // The test for a positive id matters: -1 stands for both "never forked" and "fork failed",
        // and kill with -1 would signal every process the user may signal. The waitpid reaps the
        // daemon so that no zombie outlives the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// org.freedesktop.login1.Manager.Inhibit on the private bus, served from a thread of its own.
class FakeLogind {
public:
    // Blocks until the service thread has finished its set-up, whether that worked or not, so
    // serving() is meaningful once the constructor returns. The thread's lambda holds its own copy
    // of the address and does not depend on the caller's string.
    FakeLogind(const std::string& address, bool refuse) : refuse_(refuse) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock held(lock_);
        ready_wait_.wait(held, [this] { return ready_; });
    }
    ~FakeLogind() {
        // Quitting the loop lets serve() run its clean-up and return. The join has to come before
        // the descriptor is closed and the members are destroyed, since the service thread uses
        // both.
        if (loop_ != nullptr) g_main_loop_quit(loop_);
        thread_.join();
        if (read_end_ >= 0) ::close(read_end_);
    }

    bool serving() const { return serving_; }
    std::vector<std::string> arguments() {
        std::lock_guard held(lock_);
        return arguments_;
    }
    // True when every copy of the inhibitor's descriptor has been closed, as logind sees it.
    bool released() {
        // Nothing is ever written to the pipe, so the read end only wakes when the last write end
        // is closed, and read then returns 0. A copy still open anywhere makes the poll run out
        // after five seconds and the answer is false.
        pollfd wait{read_end_, POLLIN, 0};
        if (::poll(&wait, 1, 5000) <= 0) return false;
        char byte;
        return ::read(read_end_, &byte, 1) == 0;
    }

private:
    // Runs on the service thread, called from the main loop. A granted call makes a pipe, keeps
    // the read end for released() and hands the write end to the caller as its inhibitor.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
        auto* self = static_cast<FakeLogind*>(self_pointer);
        if (std::string_view(method) != "Inhibit" || self->refuse_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "Permission denied");
            return;
        }
        const gchar *what, *who, *why, *mode;
        // With "&s" the four pointers borrow from the parameters and are not freed here. The
        // assignment to arguments_ copies them into strings that outlive the call.
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        // O_CLOEXEC keeps the ends out of any program started later from this process; an
        // inherited write end would hold the pipe open and released() would not see it end.
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        {
            std::lock_guard held(self->lock_);
            self->arguments_ = {what, who, why, mode};
            self->read_end_ = ends[0];
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
        // The 0 is an index into the descriptor list sent beside the reply, not a descriptor
        // number.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        // The list closes its descriptors when its last reference goes. Without this the service
        // itself would keep the write end open, and the release could not be seen.
        g_object_unref(fds);
    }

    void serve(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers calls to the context that was the thread's default when the object was
        // registered. Pushing ours first makes on_call run in loop_, which runs this same context.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>",
            nullptr);
        if (bus != nullptr && node != nullptr) {
            static const GDBusInterfaceVTable vtable = {&on_call, nullptr, nullptr, {}};
            // The object is registered before the name is requested, so a caller that can already
            // find the name also finds something to answer it.
            g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned != nullptr) {
                serving_ = true;
                g_variant_unref(owned);
            }
        }
        if (error != nullptr) g_error_free(error);
        // Made even when the connection failed, because the clean-up below unrefs it in either
        // case. It is set before ready_, so the constructor cannot return while loop_ is still
        // null.
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::lock_guard held(lock_);
            ready_ = true;
        }
        ready_wait_.notify_all();
        // Stays here answering calls until the destructor quits the loop; with no name on the bus
        // it falls straight through to the clean-up.
        if (serving_) g_main_loop_run(loop_);
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool refuse_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ready_wait_;
    bool ready_ = false;
    // Written by the service thread and read by the test thread without the lock, hence atomic.
    std::atomic<bool> serving_{false};
    GMainLoop* loop_ = nullptr;
    std::vector<std::string> arguments_;
    // Stays -1 until an Inhibit call is granted, so a refusing service has nothing to close.
    int read_end_ = -1;
};

TEST(PowerRequest, HoldsLogindsInhibitorUntilReleased) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeLogind logind(bus.address(), false);
    ASSERT_TRUE(logind.serving());
    // Declared after the bus and the service, so it is undone first and the variable never names a
    // bus that has already ended.
    ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    auto request = take_power_request("tarnwick", "tarnwick: Drovikar is running");
    ASSERT_TRUE(request) << request.error().message();
    EXPECT_TRUE((*request)->holds_inhibitor());
    EXPECT_EQ(logind.arguments(),
              (std::vector<std::string>{"sleep:idle", "tarnwick", "tarnwick: Drovikar is running", "block"}));
    // Destroys the request itself, which has to close the descriptor it was given; released() then
    // sees the end of the pipe.
    request->reset();
    EXPECT_TRUE(logind.released());
}

TEST(PowerRequest, ARefusalFromLogindIsAFailure) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeLogind logind(bus.address(), true);
    // A refusing service still owns the name, so serving() is true and the failure comes from its
    // answer, not from its absence.
    ASSERT_TRUE(logind.serving());
    ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    auto request = take_power_request("tarnwick", "why");
    ASSERT_FALSE(request);
    EXPECT_TRUE(request.error().message().starts_with("Inhibit failed with ")) << request.error().message();
    EXPECT_NE(request.error().message().find("Permission denied"), std::string::npos)
        << request.error().message();
}

TEST(PowerRequest, ABusWithoutLogindOrNoBusIsALoggedNoOp) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    TempDir scratch;
    // Two kinds of absence: a live bus on which nobody owns the login1 name, and a socket path
    // where nothing listens. Both must give a request that succeeds but holds nothing, unlike a
    // refusal, which is an error.
    for (const std::string& address : {bus.address(), "unix:path=" + (scratch.path() / "none").string()}) {
        ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", address);
        ::testing::internal::CaptureStderr();
        auto request = take_power_request("tarnwick", "why");
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(request) << request.error().message();
        EXPECT_FALSE((*request)->holds_inhibitor());
        EXPECT_TRUE(log.starts_with("[power] no logind inhibitor is available (")) << log;
    }
}

}  // namespace
}  // namespace tarnwick::platform
