#include "shell/assets.h"

#include "shell/context/assets.h"

namespace tarnwick::shell {

std::optional<ServedAsset> serve_asset(std::string_view path) {
    const app::context::Asset* asset = app::context::resolve_asset(path);
    if (asset == nullptr) return std::nullopt;
    return ServedAsset{
        .body = app::context::decompress(*asset),
        .content_type = std::string(asset->content_type),
        .content_security_policy = app::context::content_security_policy(),
    };
}

}  // namespace tarnwick::shell
