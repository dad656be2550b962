/*
 * Swaps in a terminate handler that records the exception in flight and then hands over to the
 * handler that stood there before.
 */
#include "app/panic.h"

#include <exception>
#include <mutex>
#include <string>

#include "app/diagnostic_hooks.h"

namespace tarnwick::app {

namespace {

std::terminate_handler replaced_handler = nullptr;

std::string current_exception_text() {
    std::exception_ptr current = std::current_exception();
    // Terminate can also be reached with no exception, for instance by destroying a joinable
    // thread.
    if (!current) return "terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

[[noreturn]] void on_terminate() {
    // The throw site is not known once the stack has been unwound to terminate.
    write_panic_record("unknown", current_exception_text());
    if (replaced_handler != nullptr) replaced_handler();
    // Reached when there was no earlier handler or it returned, since a terminate handler must not
    // return.
    std::abort();
}

}  // namespace

void install_panic_hook() {
    static std::once_flag once;
    // A second set_terminate would return on_terminate itself, which would then call itself
    // without end.
    std::call_once(once, [] { replaced_handler = std::set_terminate(&on_terminate); });
}

}  // namespace tarnwick::app
