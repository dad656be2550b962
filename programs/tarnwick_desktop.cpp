// The desktop module's entry (see desktop_module.h).
#include "desktop_module.h"
#include "shell/webkit/webkit_shell.h"

using namespace tarnwick;

namespace {

std::unique_ptr<shell::Shell> make_shell(std::optional<std::string> e2e_script) {
    shell::webkit::WebkitShell::Options options;
    options.e2e_script = std::move(e2e_script);
    return std::make_unique<shell::webkit::WebkitShell>(std::move(options));
}

// A constant of static storage: the pointer the program receives stays valid while the module is
// loaded.
constexpr desktop::Module kModule{
    .version = desktop::kModuleVersion,
    .open_display = &shell::webkit::open_display,
    .make_shell = &make_shell,
    .show_refusal = &shell::webkit::show_refusal,
};

}  // namespace

// C linkage and default visibility let dlsym find the function under the plain name in
// kDesktopEntry, even if other symbols are hidden.
extern "C" __attribute__((visibility("default"))) const desktop::Module* tarnwick_desktop_module() {
    return &kModule;
}
