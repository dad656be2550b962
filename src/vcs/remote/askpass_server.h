// The workbench half of the credential relay: a loopback listener that the askpass helper asks
// git's questions, each answered from a remembered password or shown to the window that started the
// git command. Every git command gets its own random secret, void once the command has ended; a
// connection without a live (command id, secret) pair is closed unanswered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "vcs/cli.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

enum class PromptKind : std::uint8_t { secret, text, confirm };

struct AskpassPrompt {
    std::uint64_t id = 0;
    std::string prompt;
    PromptKind kind = PromptKind::secret;
    bool remember = false;
};
nlohmann::ordered_json to_json(const AskpassPrompt& prompt);

PromptKind askpass_prompt_kind(std::string_view prompt);
// "https://h:8443" of a question quoting an http(s) URL; none otherwise.
std::optional<std::string> prompt_url_host(std::string_view prompt);
// The percent-decoded user of the quoted URL; none when it has none.
std::optional<std::string> prompt_url_user(std::string_view prompt);

// "GIT_CRED_" + hex(host) + "_" + hex(user), upper-case hex digits.
std::string git_credential_name(std::string_view host, std::string_view user);
bool is_git_auth_failure(std::string_view stderr_text);

// Where remembered git passwords live; a seam left empty keeps nothing.
struct CredentialKeeper {
    std::function<std::optional<std::string>(const std::string& name)> get;
    std::function<void(const std::string& name, const std::string& value)> put;
    std::function<void(const std::string& name)> forget;
};

// The hosts of the remotes the git commands started on this thread talk to, while the guard lives.
// A remembered password goes only to a command for one of its hosts; a command started without
// such a scope is answered for the host its question names.
class RemoteHostsScope {
public:
    explicit RemoteHostsScope(std::vector<std::string> hosts);
    ~RemoteHostsScope();
    RemoteHostsScope(const RemoteHostsScope&) = delete;
    RemoteHostsScope& operator=(const RemoteHostsScope&) = delete;

private:
    std::optional<std::vector<std::string>> previous_;
};
// The host key of a remote URL ("https://h:8443"); none for other transports.
std::optional<std::string> remote_url_host(std::string_view url);

class AskpassServer final : public AskpassProvider, public std::enable_shared_from_this<AskpassServer> {
public:
    using PromptSink = std::function<void(const std::optional<std::string>& window, const AskpassPrompt&)>;

    // Binds 127.0.0.1 on a port the system picks and starts accepting.
    static Result<std::shared_ptr<AskpassServer>> start(PromptSink sink, fs::path executable,
                                                        CredentialKeeper keeper,
                                                        std::chrono::milliseconds answer_wait);
    ~AskpassServer() override;

    EnvPairs env_for_command(std::uint64_t command_id, const std::optional<std::string>& window) override;
    void command_finished(std::uint64_t command_id, bool success, const std::string& stderr_tail) override;

    // True when the question was waiting.
    bool deliver(std::uint64_t prompt_id, const std::string& answer, bool remember);
    std::uint16_t port() const { return port_; }

private:
    struct CommandContext {
        std::string secret;
        std::optional<std::string> window;
        std::optional<std::vector<std::string>> remote_hosts;
        std::map<std::string, std::string> host_users;
        struct Credential {
            std::string host;
            std::string name;
            std::string value;  // empty for a password answered from the store
        };
        std::vector<Credential> to_keep;
        std::vector<Credential> used;
    };
    struct Pending {
        std::uint64_t command_id = 0;
        std::string prompt;
        bool remember = false;
        std::optional<std::string> answer;
        bool done = false;
    };

    AskpassServer() = default;
    void accept_loop();
    void answer_connection(int fd, std::uint64_t prompt_id);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    fs::path executable_;
    PromptSink sink_;
    CredentialKeeper keeper_;
    std::chrono::milliseconds answer_wait_{300000};
    std::atomic<std::uint64_t> next_prompt_{1};
    std::atomic<int> open_connections_{0};
    std::mutex lock_;
    std::condition_variable answered_;
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    std::map<std::uint64_t, CommandContext> commands_;
};

// {id, answer, remember}: null, or gitError "there is no such question to answer".
void vcs_askpass_answer(app::CommandCall call, Context& ctx);

// The server of this process once the first command has started it; none before or when it failed.
std::shared_ptr<AskpassServer> askpass_server();
void publish_askpass_server(std::shared_ptr<AskpassServer> server);

}  // namespace tarnwick::vcs
