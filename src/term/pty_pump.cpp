#include "term/pty_pump.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/error_log.h"
#include "term/feed.h"
#include "term/pump.h"

namespace tarnwick::term {

namespace {

void start_named(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] {
        platform::set_thread_name(name);
        try {
            body();
        } catch (const std::exception& e) {
            app::log_error("[pty] " + name + " panicked: " + e.what());
        } catch (...) {
            app::log_error("[pty] " + name + " panicked");
        }
    }).detach();
}

}  // namespace

std::expected<void, std::string> start_pty_pump(std::shared_ptr<platform::Pty> pty, std::string_view prefix,
                                                std::string_view id,
                                                std::shared_ptr<std::atomic<bool>> exited,
                                                PtyPumpHooks hooks) {
    try {
        auto [sender, receiver] = make_feed();
        const std::string name_prefix(prefix);
        const std::string suffix(id);
        start_named(name_prefix + "reader-" + suffix, [pty, feed = FeedSender(sender)]() mutable {
            read_terminal_output(pty, std::move(feed));
        });
        start_named(name_prefix + "waiter-" + suffix,
                    [child = pty->child(), feed = FeedSender(sender), exited]() mutable {
                        wait_terminal_exit(child, std::move(feed), exited, 0);
                    });
        auto shared_receiver = std::make_shared<FeedReceiver>(std::move(receiver));
        PumpTargets targets{std::move(hooks.output),
                            [ended = std::move(hooks.ended)](TerminalExited done) {
                                if (ended) ended(done.code);
                            },
                            nullptr, std::make_shared<std::atomic<bool>>(false), 0};
        start_named(name_prefix + "pump-" + suffix,
                    [shared_receiver, targets = std::move(targets)]() mutable {
                        pump_terminal_output(std::move(*shared_receiver), std::move(targets));
                    });
    } catch (const std::system_error& e) {
        return std::unexpected("the session's threads could not be started: " + e.code().message());
    }
    return {};
}

}  // namespace tarnwick::term
