#include "app/context/assets.h"

namespace tarnwick::app::context {

// Until the front end is embedded there are no assets.
const Asset* resolve_asset(std::string_view) { return nullptr; }
std::string decompress(const Asset&) { return {}; }
std::string content_security_policy() { return "default-src 'self'"; }

}  // namespace tarnwick::app::context
