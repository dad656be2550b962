/* The web process's side of the desktop shell: loaded by WebKit into each web process from the folder
 * the shell names (shell/webkit/collect.h). On the shell's "tarnwick:collect" message to a page, sent
 * once a burst of the page's work has been followed by a long quiet, it runs WebKit's own strict
 * memory release (what its memory-pressure settings run at the strict level: the script engine's
 * compiled code thrown away, one full collection, the caches emptied, the allocator trimmed), and
 * answers the milliseconds it took. Between those, a thread of its own gives the C allocator's free
 * pages back every few seconds, as the program does for itself (core/memory_trim.h). */
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdbool.h>
#include <string.h>
#include <webkit2/webkit-web-extension.h>

/* Exported by JavaScriptCore but declared in a header it does not install: a synchronous full
 * collection. */
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

typedef void* (*Singleton)(void);
typedef void (*Release)(void* handler, bool critical, bool synchronous);

/* WTF::MemoryPressureHandler::singleton() and its releaseMemory(Critical, Synchronous), looked up by
 * name since WebKit declares them in no header it installs: a WebKit whose names differ gets the
 * plain full collection instead. */
static gboolean strict_release(void) {
    static Singleton singleton;
    static Release release;
    static gboolean looked;
    if (!looked) {
        looked = TRUE;
        singleton = (Singleton)dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv");
        release = (Release)dlsym(
            RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
    }
    if (singleton == NULL || release == NULL) return FALSE;
    release(singleton(), true, true);
    return TRUE;
}

static gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
    (void)data;
    if (strcmp(webkit_user_message_get_name(message), "tarnwick:collect") != 0) return FALSE;
    const gint64 began = g_get_monotonic_time();
    if (!strict_release()) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        /* Every page of the process shares one heap: the main frame's context reaches it. */
        JSGlobalContextRef context =
            webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (context != NULL) JSSynchronousGarbageCollectForDebugging(context);
    }
    const double took = (double)(g_get_monotonic_time() - began) / 1000.0;
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new("tarnwick:collected", g_variant_new_double(took)));
    return TRUE;
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer data) {
    (void)extension;
    (void)data;
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), NULL);
}

/* How often the web process's C heap is trimmed: the program's own period. What the libraries beside
 * the script engine free as a thread opens (fonts matched, text shaped, images decoded) stays resident
 * in the heap's holes until a trim, about 3-5 MiB of the web process with five threads open. The
 * trim runs off the page's thread, so a frame never waits on it. */
#define TRIM_PERIOD_S 5

static gpointer trim_now_and_then(gpointer data) {
    (void)data;
    for (;;) {
        g_usleep(TRIM_PERIOD_S * G_USEC_PER_SEC);
        malloc_trim(0);
    }
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
    /* Named, so a look at the process shows it. A thread that cannot be made leaves the heap
     * untrimmed rather than ending the web process, as g_thread_new would. */
    GThread* trim = g_thread_try_new("tarnwick-trim", trim_now_and_then, NULL, NULL);
    if (trim) g_thread_unref(trim);
}
