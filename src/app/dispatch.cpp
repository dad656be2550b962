#include "app/dispatch.h"

#include <exception>
#include <memory>

#include "app/application.h"
#include "app/command_table.h"
#include "core/error.h"
#include "core/panic.h"

namespace tarnwick::app {

namespace {

void run_entry(decltype(CommandSpec::entry) entry, CommandCall call, App& app) {
    try {
        entry(std::move(call), app);
    } catch (const std::exception& e) {
        // The call went with the entry's frame and answered that it ended without an answer.
        record_panic(e.what());
    } catch (...) {
        record_panic("a command ended by an exception of unknown type");
    }
}

}  // namespace

const CommandSpec* find_command(std::string_view name, bool e2e_hooks) {
    if (const CommandSpec* spec = find_app_command(name)) return spec;
    if (e2e_hooks) return find_e2e_command(name);
    return nullptr;
}

bool dispatch_command(App& app, CommandCall call) {
    const CommandSpec* spec = find_command(call.name(), app.options.e2e_hooks);
    if (spec == nullptr) {
        call.release();
        return false;
    }
    switch (spec->mode) {
        case CommandMode::in_dispatcher:
        case CommandMode::synchronous:
            run_entry(spec->entry, std::move(call), app);
            break;
        case CommandMode::asynchronous: {
            // A pool of their own that grows: one waiting on a peer holds no other's thread. Past its
            // queue the call is refused here and now, whoever dispatches it (the loopback server's
            // thread must never wait for room).
            auto held = std::make_shared<CommandCall>(std::move(call));
            app.runtime.spawn_command(
                [entry = spec->entry, held, &app]() mutable { run_entry(entry, std::move(*held), app); },
                [held](unsigned waiting, unsigned threads) {
                    held->reject_error(errors::commands_busy(waiting, threads));
                });
            break;
        }
    }
    return true;
}

}  // namespace tarnwick::app
