// Servers reached over TCP: one already listening at the entry's `connect` address is used as it
// is; otherwise its program is started (on a port picked here when its arguments say "${port}")
// and waited for. Only loopback addresses, unless the address comes from the global settings.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/expected.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// Host and port split at the last ':'; the host not blank; the port 1 to 65535, '+' allowed.
bool address_has_port(std::string_view text);
// Resolves and connects once (500 ms) on the calling thread; blocking.
bool address_accepts_connections(std::string_view text);
// "localhost" or a loopback IP literal before the port; no name is looked up.
bool address_is_loopback(std::string_view text);
bool args_use_port(const std::vector<std::string>& args);
// A port free on 127.0.0.1 at this moment.
Expected<std::uint16_t, std::error_code> pick_free_port();

// One attempt of 500 ms; TCP_NODELAY set on success.
asio::awaitable<std::optional<asio::ip::tcp::socket>> connect_once(asio::ip::tcp::endpoint endpoint);

// Whether the far end of `socket` is held by a process of group `pgrp` (the server we started).
bool peer_belongs_to_group(const asio::ip::tcp::socket& socket, pid_t pgrp);

// A start's failure as server.h gives them; `crash_collector` is set to the output collector of
// the process it started when that process crashed.
asio::awaitable<Result<ConnectedServer>> connect_tcp_server(
    ServerContext& context, std::shared_ptr<LanguageServer> server, std::uint64_t generation,
    const PreparedLaunch& launch, CancelToken stop, std::shared_ptr<ServerMessageHandler> handler,
    std::shared_ptr<PositionConverter> converter, std::optional<Latch>& crash_collector);

}  // namespace tarnwick::editor::lsp
