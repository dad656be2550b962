#include "platform/power.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "core/error_log.h"

namespace tarnwick::platform {

namespace {

// Holds logind's inhibitor: closing the descriptor ends it.
class InhibitorHold final : public PowerRequest {
public:
    explicit InhibitorHold(int fd) : fd_(fd) {}
    ~InhibitorHold() override { ::close(fd_); }
    bool holds_inhibitor() const override { return true; }

private:
    int fd_;
};

class NoInhibitor final : public PowerRequest {
public:
    bool holds_inhibitor() const override { return false; }
};

std::string take_message(GError* error) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
    if (error != nullptr) g_error_free(error);
    return message;
}

PowerResult nothing_to_hold(std::string_view cause) {
    app::log_error("[power] no logind inhibitor is available (" + std::string(cause) +
                   "); the machine may sleep");
    return std::make_unique<NoInhibitor>();
}

// A bus without logind, as opposed to a logind that refused.
bool logind_absent(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

// The call waits this long at most: it runs under the keep-awake lock.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

PowerResult take_power_request(std::string_view who, std::string_view why) {
    GError* error = nullptr;
    // A connection of our own rather than the shared system-bus singleton, so the bus named by the
    // environment at the time of the request is the one asked.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) return nothing_to_hold(take_message(error));
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) return nothing_to_hold(take_message(error));

    const std::string who_text(who);
    const std::string why_text(why);
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", who_text.c_str(), why_text.c_str(), "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) {
        if (logind_absent(error)) return nothing_to_hold(take_message(error));
        return std::unexpected(errors::platform_refused("Inhibit failed with " + take_message(error)));
    }

    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = -1;
    if (fds != nullptr) {
        fd = g_unix_fd_list_get(fds, index, &error);  // a duplicate we own
        g_object_unref(fds);
    }
    if (fd < 0)
        return std::unexpected(errors::platform_refused("Inhibit failed with " + take_message(error)));
    return std::make_unique<InhibitorHold>(fd);
}

}  // namespace tarnwick::platform
