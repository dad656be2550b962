/*
 * Counts each window's page calls and, once a large enough burst has gone quiet, sends its web
 * process one message. note_page_call starts a timer on a burst's first call; on_quiet passes its
 * firing to collect_when_quiet, which either waits out the rest of the quiet or ends the burst and
 * sends, and on_collected takes the reply. The window's `bursts` and `collect_timer` carry the
 * state between these steps. set_web_extensions tells WebKit where the receiving part lies.
 */
#include "shell/webkit/collect.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "core/error_log.h"
#include "shell/webkit/internal.h"

namespace tarnwick::shell::webkit {

namespace {

struct CollectReply {
    bool print;
    std::uint64_t calls;
};

void on_collected(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the CollectReply that collect_when_quiet allocated, so it is freed on the early
    // return too.
    std::unique_ptr<CollectReply> asked(static_cast<CollectReply*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (reply == nullptr) {
        // A page that went meanwhile, or a web process without our part: nothing to collect.
        if (error != nullptr) g_error_free(error);
        return;
    }
    // The parameters belong to the reply and must be read before it is released. A reply without a
    // double is printed as -1.
    GVariant* took = webkit_user_message_get_parameters(reply);
    const double ms = took != nullptr && g_variant_is_of_type(took, G_VARIANT_TYPE_DOUBLE)
                          ? g_variant_get_double(took)
                          : -1;
    if (asked->print) {
        std::printf("tarnwick-e2e-collected: {\"calls\":%llu,\"ms\":%.1f}\n",
                    static_cast<unsigned long long>(asked->calls), ms);
        std::fflush(stdout);
    }
    g_object_unref(reply);
}

gboolean on_quiet(gpointer data) {
    Window* window = window_of_widget(data);
    auto* impl =
        window != nullptr
            ? static_cast<WebkitShell::Impl*>(g_object_get_data(G_OBJECT(window->gtk), "tarnwick-impl"))
            : nullptr;
    if (impl == nullptr) return G_SOURCE_REMOVE;
    // Cleared before the call below, which may store a new timer's id here; clearing it afterwards
    // would lose that id and stop_collecting could not remove the timer.
    window->collect_timer = 0;
    app::run_guarded([&] { impl->collect_when_quiet(*window); }, kMainLoopTask);
    return G_SOURCE_REMOVE;
}

void schedule(Window& window, std::chrono::steady_clock::duration after) {
    // Rounded up, since a timer rounded down could fire just short of the quiet and have to wait
    // again: 0.4 ms left becomes 1.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after).count();
    window.collect_timer =
        g_timeout_add(static_cast<guint>(std::max<long long>(ms, 1)), &on_quiet, window.view);
}

}  // namespace

bool QuietCollect::call(Clock::time_point now) {
    ++calls_;
    last_ = now;
    return !std::exchange(timing_, true);
}

// With calls at 0 s and 12 s, the firing at 30 s finds 18 s of quiet and asks for 12 s more; the
// one at 42 s ends the burst. 29 calls then yield 0 and 30 yield 30, and the count restarts either
// way.
QuietCollect::Fired QuietCollect::fired(Clock::time_point now) {
    if (const auto quiet = now - last_; quiet < kCollectQuiet) return {.wait = kCollectQuiet - quiet};
    timing_ = false;
    const std::uint64_t calls = std::exchange(calls_, 0);
    return {.collect = calls >= kCollectBurst ? calls : 0};
}

void WebkitShell::Impl::note_page_call(Window& window) {
    if (window.bursts.call(QuietCollect::Clock::now()) && window.view != nullptr)
        schedule(window, kCollectQuiet);
}

void WebkitShell::Impl::collect_when_quiet(Window& window) {
    const QuietCollect::Fired fired = window.bursts.fired(QuietCollect::Clock::now());
    if (fired.wait > QuietCollect::Clock::duration::zero()) return schedule(window, fired.wait);
    const std::uint64_t calls = fired.collect;
    if (calls == 0 || shutting_down) return;
    auto* reply = new CollectReply{options.e2e_script.has_value(), calls};
    webkit_web_view_send_message_to_page(window.view, webkit_user_message_new(kCollectMessage, nullptr),
                                         nullptr, &on_collected, reply);
}

void WebkitShell::Impl::stop_collecting(Window& window) {
    // GLib complains about removing id 0, so the test and the reset let this be called with no
    // timer running, or twice.
    if (window.collect_timer != 0) g_source_remove(window.collect_timer);
    window.collect_timer = 0;
}

void WebkitShell::Impl::set_web_extensions(WebKitWebContext* context) const {
    // Beside the module the shell was loaded in (the program's folder in a build, lib/tarnwick once
    // installed).
    Dl_info info{};
    // The address of a function in this module makes dladdr name the file holding this code, which
    // need not be the main program.
    if (::dladdr(reinterpret_cast<const void*>(&on_quiet), &info) == 0 || info.dli_fname == nullptr) return;
    const std::filesystem::path folder =
        std::filesystem::path(info.dli_fname).parent_path() / kWebExtensionsFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        app::log_error("[shell] the web process's part of the shell is missing (" + folder.string() +
                       "): the page's heap is left to the engine's own collections");
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace tarnwick::shell::webkit
