/*
 * Switches the mobile access on and off and answers the desktop's questions about it. turn_on
 * makes a plan, starts the loopback server, publishes it through Tailscale Serve and stores the
 * switch; turn_off takes these down again. Both replace the AccessRuntime through with_runtime,
 * and their callers hold operation_lock, so one switch finishes before the next begins. Two
 * background threads use the same paths: one restores a stored access at startup, the other turns
 * the access off when it sees a Funnel.
 */
#include "mobile/lifecycle.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/error_log.h"
#include "mobile/pairing.h"
#include "mobile/server.h"

namespace tarnwick::mobile {

namespace {

using nlohmann::ordered_json;
using State = AccessRuntime::State;

// What plan_access found out. own_entry says that Serve already forwards to our port, so turn_on
// neither publishes nor, after a failure, removes that entry.
struct Plan {
    std::string dns_name;
    std::optional<std::string> owner_login;
    bool own_entry = false;
};

bool is_own_entry(const std::vector<ServeEntry>& entries, std::uint16_t port) {
    if (entries.size() != 1 || entries[0].path != "/") return false;
    std::string_view target = entries[0].target;
    while (target.ends_with('/')) target.remove_suffix(1);
    return target == "http://127.0.0.1:" + std::to_string(port);
}

std::string describe(const std::vector<ServeEntry>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) out += "; ";
        out += entry.path + " -> " + entry.target;
    }
    return out;
}

AppError serve_failure(const TailscaleFailure& failure) {
    if (failure.not_found) return errors::mobile_tailscale_missing();
    return errors::mobile_serve_failed(clip_message(failure.message));
}

// Whether a listener could bind the loopback port now.
bool port_free(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The probe gives the port back at once, so its answer can be outdated a moment later; turn_on
    // skips it and lets start_mobile_server find out by listening.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Stops at the first obstacle, going from the Tailscale status through the Serve entries to the
// local port. A status that cannot be read counts as logged out unless the program itself is
// missing. The Funnel is tested before the entries, so even our own entry does not pass while one
// is open.
Result<Plan> plan_access(MobileAccess& access, std::uint16_t port, std::uint16_t https_port, bool test_port) {
    auto status = access.tailscale().read_status();
    if (!status) {
        if (status.error().not_found) return std::unexpected(errors::mobile_tailscale_missing());
        return std::unexpected(errors::mobile_tailscale_logged_out());
    }
    if (!status->running) return std::unexpected(errors::mobile_tailscale_logged_out());
    if (!status->dns_name || !status->https_available)
        return std::unexpected(errors::mobile_tailscale_no_https());
    auto serve = access.tailscale().read_serve_status(https_port);
    if (!serve) return std::unexpected(serve_failure(serve.error()));
    if (serve->funnel) return std::unexpected(errors::mobile_funnel_detected());
    const bool own = is_own_entry(serve->entries, port);
    if (!serve->entries.empty() && !own)
        return std::unexpected(errors::mobile_serve_conflict(describe(serve->entries)));
    if (test_port && !port_free(port)) return std::unexpected(errors::mobile_port_busy(port));
    return Plan{*status->dns_name, status->owner_login, own};
}

std::string access_url(std::string_view dns_name, std::uint16_t https_port) {
    std::string url = "https://" + std::string(dns_name);
    if (https_port != 443) url += ":" + std::to_string(https_port);
    return url;
}

// Replaces the runtime; the desktop hears of it when what it shows changed.
void set_runtime(MobileAccess& access, AccessRuntime next) {
    AccessRuntime old;
    const bool changed = access.with_runtime([&](AccessRuntime& runtime) {
        old = std::exchange(runtime, std::move(next));
        return !old.looks_like(runtime);
    });
    // `old` lives outside the callback so that the former server is released here, after
    // with_runtime has returned and before the desktop is told.
    old.server.reset();
    if (changed) access.notify_changed();
}

AccessRuntime off(std::optional<std::string> reason) {
    AccessRuntime runtime;
    runtime.reason = std::move(reason);
    return runtime;
}

// The access off, our Serve entry removed and the server stopped; with `keep` the stored switch
// stays as it is. Off either way; the answer names only what could not be cleaned up.
Result<void> turn_off(MobileAccess& access, std::optional<std::string> reason, bool keep) {
    bool enabled = false;
    std::uint16_t stored_port = 0;
    std::uint16_t stored_https = 0;
    // The runtime reads as off from here on, before the slower cleanup, so start_pairing already
    // refuses while that runs.
    AccessRuntime old = access.with_runtime([&](AccessRuntime& runtime) {
        const PersistedState stored = access.state();
        enabled = stored.enabled;
        stored_port = stored.port;
        stored_https = stored.https_port;
        return std::exchange(runtime, off(reason));
    });
    const bool was_on = old.state == State::on;
    // The ports in use win over the stored ones: when on at 8080 and 443 with 9000 and 8443
    // stored, the entry on 443 is the one examined.
    const std::uint16_t port = was_on ? old.port : stored_port;
    const std::uint16_t https_port = was_on ? old.https_port : stored_https;
    std::optional<AppError> failure;
    if (enabled || was_on) {
        if (auto serve = access.tailscale().read_serve_status(https_port);
            serve && is_own_entry(serve->entries, port)) {
            if (auto removed = access.tailscale().remove_serve(https_port); !removed)
                failure = serve_failure(removed.error());
        }
    }
    // Keeps the former state and reason for the comparison at the end, but not the server, so that
    // this copy does not hold it past the reset below.
    const AccessRuntime shown{old.state, old.reason, nullptr, {}, 0, 0};
    old.server.reset();
    access.clear_locked_text();
    access.set_owner_login(std::nullopt);
    if (enabled && !keep) {
        // The switch is saved even after a Serve failure, but that earlier failure is the one
        // reported.
        if (auto saved = access.change_state([](PersistedState& s) { s.enabled = false; });
            !saved && !failure)
            failure = saved.error();
    }
    access.with_runtime([&](AccessRuntime& runtime) { runtime = off(reason); });
    if (!shown.looks_like(off(reason))) access.notify_changed();
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

// The caller must hold operation_lock, since the state is read, acted on and replaced in separate
// with_runtime calls. Being on with the same ports is a success without any work; other ports mean
// a full turn_off first, and if that fails the change ends there with the access off. `report`
// asks for a failure to be shown as the failed state.
Result<void> turn_on(MobileAccess& access, std::uint16_t port, std::uint16_t https_port, bool report) {
    const auto [same, other] = access.with_runtime([&](AccessRuntime& runtime) {
        const bool on = runtime.state == State::on;
        const bool same_ports = runtime.port == port && runtime.https_port == https_port;
        return std::pair{on && same_ports, on && !same_ports};
    });
    if (same) return {};
    if (other) {
        if (auto turned = turn_off(access, std::nullopt, false); !turned) return turned;
    }
    const bool was_failed =
        access.with_runtime([](AccessRuntime& runtime) { return runtime.state == State::failed; });

    auto attempt = [&]() -> Result<AccessRuntime> {
        auto plan = plan_access(access, port, https_port, false);
        if (!plan) return std::unexpected(std::move(plan.error()));
        // Set before the server starts, because authenticate refuses requests while no owner is
        // stored.
        access.set_owner_login(plan->owner_login);
        // Listening comes before publishing, so that a newly published entry has a server behind
        // it from the start.
        auto started = start_mobile_server(access.shared_from_this(), port);
        if (!started) return std::unexpected(errors::mobile_port_busy(port));
        std::shared_ptr<MobileServerHandle> server = std::move(*started);
        const bool publish = !plan->own_entry;
        // Undoes what this attempt did, newest step first; an entry that was there before stays.
        auto roll_back = [&] {
            if (publish)
                ignore_failure(access.tailscale().remove_serve(https_port),
                               "the roll back answers the start's own failure");
            server.reset();
        };
        if (publish) {
            if (auto published = access.tailscale().publish_serve(https_port, port); !published) {
                server.reset();
                return std::unexpected(serve_failure(published.error()));
            }
            // A Funnel opened meanwhile would expose the server: look again, and undo unless sure.
            auto serve = access.tailscale().read_serve_status(https_port);
            if (!serve || serve->funnel) {
                roll_back();
                if (!serve) return std::unexpected(serve_failure(serve.error()));
                return std::unexpected(errors::mobile_funnel_detected());
            }
        }
        // Stored last, once everything else has worked, so that a failed attempt does not switch
        // the access on for the next startup.
        auto saved = access.change_state([&](PersistedState& s) {
            s.enabled = true;
            s.port = port;
            s.https_port = https_port;
        });
        if (!saved) {
            roll_back();
            return std::unexpected(std::move(saved.error()));
        }
        AccessRuntime on;
        on.state = State::on;
        on.server = std::move(server);
        on.url = access_url(plan->dns_name, https_port);
        on.port = port;
        on.https_port = https_port;
        return on;
    };
    auto on = attempt();
    if (on) {
        set_runtime(access, std::move(*on));
        return {};
    }
    // A failure at startup has no caller to receive it, so it becomes the failed state with the
    // error's kind as the reason. When the state was failed already, it stays so with the newer
    // reason. A failed first try from the desktop goes back to off, as its caller gets the error.
    if (report || was_failed) {
        AccessRuntime failed;
        failed.state = State::failed;
        failed.reason = std::string(on.error().kind_name());
        set_runtime(access, std::move(failed));
    } else {
        set_runtime(access, off(std::nullopt));
    }
    access.set_owner_login(std::nullopt);
    return std::unexpected(std::move(on.error()));
}

ordered_json device_views(const PersistedState& state) {
    auto devices = ordered_json::array();
    for (const auto& device : state.devices) {
        ordered_json view = ordered_json::object();
        view["id"] = device.id;
        view["name"] = device.name;
        view["createdAt"] = device.created_at;
        if (device.last_used_at) view["lastUsedAt"] = *device.last_used_at;
        view["revoked"] = device.revoked;
        devices.push_back(std::move(view));
    }
    return devices;
}

ordered_json plan_json(std::uint16_t https_port, std::uint16_t port) {
    ordered_json plan = ordered_json::object();
    plan["command"] = publish_serve_arguments(https_port, port);
    return plan;
}

}  // namespace

ordered_json access_status(MobileAccess& access) {
    // Works on a copy without the server, so the Tailscale calls below run outside with_runtime
    // and this snapshot does not keep a stopped server alive.
    const AccessRuntime shown = access.with_runtime([](AccessRuntime& runtime) {
        AccessRuntime copy = runtime;
        copy.server.reset();
        return copy;
    });
    const PersistedState stored = access.state();
    const bool on = shown.state == State::on;
    const std::uint16_t port = on ? shown.port : stored.port;
    const std::uint16_t https_port = on ? shown.https_port : stored.https_port;

    ordered_json tailscale = ordered_json::object();
    auto status = access.tailscale().read_status();
    // A failure other than not_found still shows that the program is there.
    const bool cli = status || !status.error().not_found;
    tailscale["cli"] = cli;
    tailscale["running"] = status && status->running;
    if (status && status->dns_name) tailscale["dnsName"] = *status->dns_name;
    tailscale["https"] = status && status->https_available;
    // Stays false when the program is missing or its Serve status cannot be read.
    tailscale["funnel"] = false;
    if (cli) {
        if (auto serve = access.tailscale().read_serve_status(https_port)) {
            tailscale["funnel"] = serve->funnel;
            if (!serve->entries.empty() && !is_own_entry(serve->entries, port))
                tailscale["serveConflict"] = describe(serve->entries);
        }
    }

    ordered_json out = ordered_json::object();
    out["state"] = on ? "on" : shown.state == State::failed ? "failed" : "off";
    if (shown.reason) out["reason"] = *shown.reason;
    out["port"] = port;
    out["httpsPort"] = https_port;
    if (on) out["url"] = shown.url;
    out["tailscale"] = std::move(tailscale);
    out["devices"] = device_views(stored);
    return out;
}

Result<ordered_json> access_plan(MobileAccess& access, std::optional<std::uint16_t> port,
                                 std::optional<std::uint16_t> https_port) {
    const PersistedState stored = access.state();
    const std::uint16_t loopback = port.value_or(stored.port);
    const std::uint16_t https = https_port.value_or(stored.https_port);
    // The running server holds the port it is on.
    const bool test_port = !access.with_runtime([&](AccessRuntime& runtime) {
        return runtime.state == State::on && runtime.port == loopback && runtime.https_port == https;
    });
    auto plan = plan_access(access, loopback, https, test_port);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return plan_json(https, loopback);
}

Result<ordered_json> enable_access(MobileAccess& access, std::uint16_t port, std::uint16_t https_port) {
    {
        // The lock ends with this block, so the status below, which asks Tailscale again, does not
        // hold up other operations.
        std::lock_guard operation(access.operation_lock());
        if (auto on = turn_on(access, port, https_port, false); !on)
            return std::unexpected(std::move(on.error()));
    }
    return access_status(access);
}

Result<ordered_json> disable_access(MobileAccess& access) {
    {
        std::lock_guard operation(access.operation_lock());
        if (auto turned = turn_off(access, std::nullopt, false); !turned)
            return std::unexpected(std::move(turned.error()));
    }
    return access_status(access);
}

Result<ordered_json> start_pairing(MobileAccess& access) {
    auto url = access.with_runtime([](AccessRuntime& runtime) -> std::optional<std::string> {
        if (runtime.state != State::on) return std::nullopt;
        return runtime.url;
    });
    if (!url) return std::unexpected(errors::mobile_access_off());
    auto offer = make_pairing_offer(access, *url);
    // Turned off meanwhile: no code may stay pending while the access is off.
    if (!access.with_runtime([](AccessRuntime& runtime) { return runtime.state == State::on; })) {
        access.clear_locked_text();
        return std::unexpected(errors::mobile_access_off());
    }
    // Looked at only after the state check, so an access that went off is reported as off even if
    // making the offer failed too.
    if (!offer) return std::unexpected(std::move(offer.error()));
    return offer_json(*offer);
}

Result<ordered_json> revoke_device(MobileAccess& access, std::string_view id) {
    if (auto revoked = access.revoke_device(id); !revoked) return std::unexpected(std::move(revoked.error()));
    return access_status(access);
}

// The first look, without the lock, spares the watcher a wait while the access is off. The second,
// under the lock, is needed because another operation may have turned the access off or changed
// its port during the wait.
void check_funnel(MobileAccess& access) {
    auto on = [&] {
        return access.with_runtime([](AccessRuntime& runtime) { return runtime.state == State::on; });
    };
    if (!on()) return;
    std::lock_guard operation(access.operation_lock());
    const auto https_port = access.with_runtime([](AccessRuntime& runtime) -> std::optional<std::uint16_t> {
        if (runtime.state != State::on) return std::nullopt;
        return runtime.https_port;
    });
    if (!https_port) return;
    auto serve = access.tailscale().read_serve_status(*https_port);
    // An unreadable Serve status leaves the access on until the next round of the watch.
    if (!serve || !serve->funnel) return;
    // `keep` is false, so the stored switch goes off too and the next startup does not open the
    // access again by itself.
    if (auto turned = turn_off(access, std::string("funnel"), false); !turned)
        app::log_error("[mobile] a Funnel was detected and turning off left something behind: " +
                       turned.error().message());
}

void start_mobile_access(const std::shared_ptr<MobileAccess>& access, std::function<void()> listener,
                         std::chrono::milliseconds watch_every) {
    // Set before the threads start, so that a change made during startup reaches the listener.
    access->set_change_listener(std::move(listener));
    try {
        std::thread([access] {
            pthread_setname_np(pthread_self(), "mobile-startup");
            const PersistedState stored = access->state();
            if (!stored.enabled) return;
            std::lock_guard operation(access->operation_lock());
            if (auto on = turn_on(*access, stored.port, stored.https_port, true); !on)
                app::log_error("[mobile] the access could not be turned on at startup: " +
                               on.error().message());
        }).detach();
    } catch (const std::system_error&) {
        // The thread constructor throws when no thread can be created; the watcher below is still
        // tried.
        app::log_error("[mobile] the startup of the access could not run");
    }
    try {
        // Holds the access weakly and the stop signal strongly: a strong pointer to the access
        // would keep it alive as long as the watch runs, while the wait needs the signal even
        // after the access is gone.
        std::thread([weak = std::weak_ptr<MobileAccess>(access), stop = access->watch_stop(), watch_every] {
            pthread_setname_np(pthread_self(), "mobile-funnel-watch");
            while (true) {
                {
                    std::unique_lock lock(stop->lock);
                    if (stop->wake.wait_for(lock, watch_every, [&] { return stop->stop; })) return;
                }
                auto access = weak.lock();
                if (!access) return;
                check_funnel(*access);
            }
        }).detach();
    } catch (const std::system_error&) {
        app::log_error("[mobile] the Funnel watcher could not start");
    }
}

void close_at_exit(MobileAccess& access) {
    std::lock_guard operation(access.operation_lock());
    if (!access.with_runtime([](AccessRuntime& runtime) { return runtime.state == State::on; })) return;
    // `keep` is true: the server and our Serve entry go, but the stored switch stays as it was, so
    // start_mobile_access can restore the access next time.
    if (auto turned = turn_off(access, std::nullopt, true); !turned)
        app::log_error("[mobile] closing the access left something behind: " + turned.error().message());
}

}  // namespace tarnwick::mobile
