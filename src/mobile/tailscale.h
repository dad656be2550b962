// Tailscale through its command line: the tailnet status, the Serve status of an HTTPS port, and
// publishing and removing the access's Serve entry. Each operation starts one `tailscale` process
// and gives it 15 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::mobile {

inline constexpr std::chrono::seconds kTailscaleDeadline{15};

struct TailscaleFailure {
    bool not_found = false;  // else it failed with `message`
    std::string message;
};
template <class T>
using TailscaleResult = Expected<T, TailscaleFailure>;

struct TailnetStatus {
    std::optional<std::string> dns_name;
    std::optional<std::string> owner_login;
    bool running = false;
    bool https_available = false;
};

struct ServeEntry {
    std::string path;
    std::string target;
    bool operator==(const ServeEntry&) const = default;
};

struct ServeStatus {
    std::vector<ServeEntry> entries;
    bool funnel = false;
};

// The four operations the access needs of Tailscale.
class TailscaleRunner {
public:
    virtual ~TailscaleRunner() = default;
    virtual TailscaleResult<TailnetStatus> read_status() = 0;
    virtual TailscaleResult<ServeStatus> read_serve_status(std::uint16_t https_port) = 0;
    virtual TailscaleResult<void> publish_serve(std::uint16_t https_port, std::uint16_t port) = 0;
    virtual TailscaleResult<void> remove_serve(std::uint16_t https_port) = 0;
};

// The runner of the `tailscale` program.
class CliTailscaleRunner final : public TailscaleRunner {
public:
    TailscaleResult<TailnetStatus> read_status() override;
    TailscaleResult<ServeStatus> read_serve_status(std::uint16_t https_port) override;
    TailscaleResult<void> publish_serve(std::uint16_t https_port, std::uint16_t port) override;
    TailscaleResult<void> remove_serve(std::uint16_t https_port) override;
};

std::vector<std::string> publish_serve_arguments(std::uint16_t https_port, std::uint16_t port);
std::vector<std::string> remove_serve_arguments(std::uint16_t https_port);

// `tailscale` in a folder of PATH (folders of that name skipped), else /usr/bin or /usr/sbin.
std::optional<std::filesystem::path> find_tailscale();
// The program's standard output, or why there is none.
TailscaleResult<std::string> run_tailscale(const std::vector<std::string>& arguments);
// Trimmed and cut to at most 2048 bytes, never inside a UTF-8 character.
std::string clip_message(std::string_view text);
// An answer that is no JSON is errors::mobile_tailscale_unreadable.
Result<TailnetStatus> parse_tailnet_status(std::string_view text);
Result<ServeStatus> parse_serve_status(std::string_view text, std::uint16_t https_port);

}  // namespace tarnwick::mobile
