// What the build commands reach: the threads, for a thread's roots; the running builds; the runtime,
// whose blocking pool runs a build to its end; whether a root's folder is trusted.
#pragma once

#include <filesystem>
#include <functional>

#include "buildproject/build.h"
#include "core/runtime.h"
#include "threads/source.h"

namespace tarnwick::buildproject {

struct Context {
    const threads::ThreadSource& threads;
    BuildManager& builds;
    app::Runtime& runtime;
    // A root's build runs the repository's own tools (its gradlew, mvnw, scripts): only in a
    // trusted folder. Unbound, none is.
    std::function<bool(const std::filesystem::path& folder)> folder_trusted;
};

}  // namespace tarnwick::buildproject
