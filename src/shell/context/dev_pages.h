// A development build's pages: fetched from the development page server (the context's `dev_url`,
// the front end's `npm run dev`) at every request instead of the embedded front end, so a change
// to the page shows on reload without building the program again. The page keeps its own origin,
// so its calls to the program are unchanged.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnwick::app::context {

struct DevelopmentPage {
    int status = 0;
    std::string content_type;
    std::string body;
};

// A development build is configured with -DTARNWICK_DEVELOPMENT_BUILD=ON.
#ifdef TARNWICK_DEVELOPMENT_BUILD
inline constexpr bool kDevelopmentBuild = true;
#else
inline constexpr bool kDevelopmentBuild = false;
#endif

// GET of `target` (a path with its query) from the server at `dev_url`, which must name the loopback
// host over plain http ("http://localhost:1420/"). The error (shellRefused) says why nothing came
// back.
Result<DevelopmentPage> fetch_development_page(std::string_view dev_url, std::string_view target);

}  // namespace tarnwick::app::context
