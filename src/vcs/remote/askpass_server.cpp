/*
 * Answers the askpass helper's questions over a loopback socket, from stored credentials or from
 * the user. env_for_command records a command with a fresh secret and returns the environment that
 * leads git to the helper; the helper's connection then gets its own thread in answer_connection,
 * which checks the secret and either replies from the keeper or shows the question and waits for
 * deliver. command_finished removes the record and stores or forgets credentials by the outcome.
 * These calls meet on different threads, so lock_ guards the command and question maps, and it is
 * released before the keeper or the sink is called.
 */
#include "vcs/remote/askpass_server.h"
#include "platform/random.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "core/error_log.h"
#include "core/utf8.h"
#include "vcs/remote/askpass_client.h"

namespace tarnwick::vcs {
namespace {

constexpr int kAskpassMostConnections = 16;
constexpr std::size_t kAskpassLongestRequest = 8192;
constexpr auto kAskpassReadWait = std::chrono::seconds(10);

// Unset means no restriction, while an empty list allows no host at all. Being per thread, it
// reaches just the commands registered on the thread that holds the scope.
thread_local std::optional<std::vector<std::string>> askpass_remote_hosts;

std::shared_mutex askpass_published_lock;
std::shared_ptr<AskpassServer> askpass_published;

std::string askpass_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The quoted URL's scheme and the rest after "://"; none without a quote or "://".
std::optional<std::pair<std::string, std::string>> askpass_quoted_url(std::string_view prompt) {
    auto open = prompt.find('\'');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view rest = prompt.substr(open + 1);
    rest = rest.substr(0, rest.find('\''));
    auto sep = rest.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view after = rest.substr(sep + 3);
    return std::pair{std::string(rest.substr(0, sep)), std::string(after.substr(0, after.find('/')))};
}

std::string askpass_hex_upper(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Reading each byte as unsigned keeps the shift from giving a negative index for bytes above
    // 127.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

Result<std::string> askpass_random_secret() {
    auto secret = platform::random_hex(16);
    if (!secret) return std::unexpected(vcs_error(std::strerror(secret.error()), VcsErrorKind::Io));
    return *secret;
}

bool askpass_same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differences are gathered over the full length instead of stopping at the first one, so the
    // time taken does not show how many leading bytes matched.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One line of at most kAskpassLongestRequest bytes within the read wait; none otherwise.
std::optional<std::string> askpass_read_request_line(int fd) {
    std::string line;
    // The deadline is set once for the whole line, so a client sending a byte at a time cannot
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + kAskpassReadWait;
    char block[1024];
    while (line.size() <= kAskpassLongestRequest) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd poll_fd{fd, POLLIN, 0};
        int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        line.append(block, static_cast<std::size_t>(n));
        if (auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return line;
        }
    }
    return std::nullopt;
}

// Send failures are dropped: the connection is closed afterwards anyway, and the helper treats an
// incomplete line as a failure.
void askpass_send_reply(int fd, const std::string& answer) {
    std::string line = nlohmann::json{{"answer", answer}}.dump() + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

// Saving the previous list lets scopes nest, with the destructor putting the outer one back. The
// guard must end on the thread that made it, because the list it restores is that thread's own.
RemoteHostsScope::RemoteHostsScope(std::vector<std::string> hosts)
    : previous_(std::exchange(askpass_remote_hosts, std::move(hosts))) {}

RemoteHostsScope::~RemoteHostsScope() { askpass_remote_hosts = std::move(previous_); }

std::optional<std::string> remote_url_host(std::string_view url) {
    // Quoting the URL lets it pass through the same parser as git's questions, so allowed hosts
    // and asked hosts compare as equal strings.
    return prompt_url_host("'" + std::string(url) + "'");
}

nlohmann::ordered_json to_json(const AskpassPrompt& prompt) {
    // Indexed by the enum value, so the order must follow PromptKind.
    static constexpr const char* kKinds[] = {"secret", "text", "confirm"};
    return nlohmann::ordered_json{{"id", prompt.id},
                                  {"prompt", prompt.prompt},
                                  {"kind", kKinds[static_cast<int>(prompt.kind)]},
                                  {"remember", prompt.remember}};
}

// Host confirmations are tested first, then user names. Whatever matches neither, such as a key
// passphrase, is treated as a secret.
PromptKind askpass_prompt_kind(std::string_view prompt) {
    const std::string lower = askpass_lower(prompt);
    if (lower.find("(yes/no") != std::string::npos || lower.find("continue connecting") != std::string::npos)
        return PromptKind::confirm;
    if (lower.starts_with("username")) return PromptKind::text;
    return PromptKind::secret;
}

std::optional<std::string> prompt_url_host(std::string_view prompt) {
    auto url = askpass_quoted_url(prompt);
    if (!url || (url->first != "http" && url->first != "https")) return std::nullopt;
    const std::string& authority = url->second;
    auto at = authority.rfind('@');
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (host.empty()) return std::nullopt;
    return url->first + "://" + host;
}

std::optional<std::string> prompt_url_user(std::string_view prompt) {
    auto url = askpass_quoted_url(prompt);
    if (!url) return std::nullopt;
    auto at = url->second.rfind('@');
    if (at == std::string::npos) return std::nullopt;
    std::string user = url->second.substr(0, at);
    user = user.substr(0, user.find(':'));
    if (user.empty()) return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < user.size(); ++i) {
        // "bob%40x" becomes "bob@x". The hex test keeps stoi from throwing, and an incomplete or
        // invalid escape is copied unchanged.
        if (user[i] == '%' && i + 2 < user.size() + 0 &&
            std::isxdigit(static_cast<unsigned char>(user[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(user[i + 2]))) {
            decoded.push_back(static_cast<char>(std::stoi(user.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(user[i]);
        }
    }
    return app::to_valid_utf8(decoded);
}

// Host "h" and user "b" give "GIT_CRED_68_62". Hex digits contain no underscore, so two different
// pairs cannot run together into the same name.
std::string git_credential_name(std::string_view host, std::string_view user) {
    return "GIT_CRED_" + askpass_hex_upper(host) + "_" + askpass_hex_upper(user);
}

bool is_git_auth_failure(std::string_view stderr_text) {
    static constexpr std::string_view kPhrases[] = {"authentication failed",
                                                    "authentication unsuccessful",
                                                    "invalid username or password",
                                                    "access denied",
                                                    "authorization failed",
                                                    "could not read username",
                                                    "could not read password",
                                                    "the requested url returned error: 403",
                                                    "the requested url returned error: 401"};
    // The phrases are compared with lowered text, so a new one must be written in lower case.
    const std::string lower = askpass_lower(stderr_text);
    return std::ranges::any_of(kPhrases,
                               [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

Result<std::shared_ptr<AskpassServer>> AskpassServer::start(PromptSink sink, fs::path executable,
                                                            CredentialKeeper keeper,
                                                            std::chrono::milliseconds answer_wait) {
    auto fail = [](std::string text) {
        return std::unexpected(vcs_error("the askpass server could not start: " + text, VcsErrorKind::Io));
    };
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 from the initialisation, so the system picks a free one; getsockname
    // then writes it back into the address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The text is taken before close, which may change errno.
        std::string text = std::strerror(errno);
        ::close(fd);
        return fail(text);
    }
    std::shared_ptr<AskpassServer> server(new AskpassServer());
    // From here the server owns the descriptor, so a failure to start the thread closes it through
    // the destructor.
    server->listener_ = fd;
    server->port_ = ntohs(address.sin_port);
    server->executable_ = std::move(executable);
    server->sink_ = std::move(sink);
    server->keeper_ = std::move(keeper);
    server->answer_wait_ = answer_wait;
    try {
        // The fields are filled in before the thread starts. Its copy of the pointer keeps the
        // object alive while the loop runs, which shared_from_this in accept_loop also relies on.
        std::thread([server] { server->accept_loop(); }).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return server;
}

AskpassServer::~AskpassServer() {
    if (listener_ >= 0) ::close(listener_);
}

EnvPairs AskpassServer::env_for_command(std::uint64_t command_id, const std::optional<std::string>& window) {
    auto secret = askpass_random_secret();
    if (!secret) {
        // An empty environment lets the command run without this helper, and no record is made for
        // it.
        app::log_error("[vcs] git credentials will not be asked: " + failure_text(secret.error()));
        return {};
    }
    {
        // The record exists before the environment is returned, so the helper cannot ask about an
        // unknown command. The host list is copied from the calling thread, so this must run where
        // the RemoteHostsScope was made.
        std::lock_guard guard(lock_);
        commands_[command_id] =
            CommandContext{.secret = *secret, .window = window, .remote_hosts = askpass_remote_hosts};
    }
    const std::string exe = executable_.string();
    return {{"GIT_ASKPASS", exe},
            {"SSH_ASKPASS", exe},
            {"SSH_ASKPASS_REQUIRE", "force"},
            {std::string(askpass_port_variable), std::to_string(port_)},
            {std::string(askpass_token_variable), *secret},
            {std::string(git_command_id_variable), std::to_string(command_id)}};
}

void AskpassServer::command_finished(std::uint64_t command_id, bool success, const std::string& stderr_tail) {
    CommandContext context;
    {
        std::lock_guard guard(lock_);
        auto it = commands_.find(command_id);
        if (it == commands_.end()) return;
        // Moving the record out under the lock voids the secret at once and lets the slower keeper
        // calls below run unlocked. A second call for the same id finds nothing and returns.
        context = std::move(it->second);
        commands_.erase(it);
    }
    // Typed passwords are stored only now, once git has succeeded with them.
    if (success) {
        if (keeper_.put)
            for (const auto& credential : context.to_keep) keeper_.put(credential.name, credential.value);
        return;
    }
    if (!is_git_auth_failure(stderr_tail) || !keeper_.forget) return;
    // Only the hosts git names in its failure lose their credentials.
    std::vector<std::string> failed;
    std::size_t start = 0;
    const std::string lower = askpass_lower(stderr_tail);
    while (start < stderr_tail.size()) {
        auto end = stderr_tail.find('\n', start);
        if (end == std::string::npos) end = stderr_tail.size();
        const std::string_view line(stderr_tail.data() + start, end - start);
        if (is_git_auth_failure(line))
            if (auto host = prompt_url_host(line)) failed.push_back(*host);
        start = end + 1;
    }
    std::vector<std::string> forgotten;
    // If no line names a host and the command used credentials for one host alone, those are
    // forgotten; with two hosts the failure is ambiguous and both are kept.
    auto forget = [&](const CommandContext::Credential& credential) {
        const bool host_failed = std::ranges::find(failed, credential.host) != failed.end();
        // A failure naming no host can only be the one host this command asked about.
        const bool only_host =
            failed.empty() &&
            std::ranges::all_of(context.used, [&](const auto& c) { return c.host == credential.host; }) &&
            std::ranges::all_of(context.to_keep, [&](const auto& c) { return c.host == credential.host; });
        if (!(host_failed || only_host)) return;
        // The same name can be in both lists, and one call to the keeper is enough.
        if (std::ranges::find(forgotten, credential.name) != forgotten.end()) return;
        forgotten.push_back(credential.name);
        keeper_.forget(credential.name);
    };
    for (const auto& credential : context.to_keep) forget(credential);
    for (const auto& credential : context.used) forget(credential);
}

bool AskpassServer::deliver(std::uint64_t prompt_id, const std::string& answer, bool remember) {
    std::lock_guard guard(lock_);
    auto it = pending_.find(prompt_id);
    if (it == pending_.end()) return false;
    // The pointer is copied before erase invalidates the iterator. Erasing at once makes a second
    // answer to the same question return false.
    auto pending = it->second;
    pending_.erase(it);
    // If the command has already ended, the waiting thread still gets its answer but nothing is
    // remembered.
    if (auto context = commands_.find(pending->command_id); context != commands_.end()) {
        const auto host = prompt_url_host(pending->prompt);
        const auto kind = askpass_prompt_kind(pending->prompt);
        if (host && kind == PromptKind::text) {
            context->second.host_users[*host] = answer;
        } else if (host && remember && pending->remember && !answer.empty()) {
            auto user = prompt_url_user(pending->prompt);
            if (!user)
                if (auto known = context->second.host_users.find(*host);
                    known != context->second.host_users.end())
                    user = known->second;
            if (user) {
                const std::string name = git_credential_name(*host, *user);
                // A repeated question replaces the earlier answer, so the last one typed is
                // stored.
                std::erase_if(context->second.to_keep, [&](const auto& c) { return c.name == name; });
                context->second.to_keep.push_back({*host, name, answer});
            }
        }
    }
    pending->answer = answer;
    pending->done = true;
    // All waiting connections share this condition, so each one is woken and checks its own done
    // flag.
    answered_.notify_all();
    return true;
}

void AskpassServer::accept_loop() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors mean the listener can no longer be used; others are treated as passing
            // and retried.
            if (errno == EBADF || errno == EINVAL) return;
            continue;
        }
        const std::uint64_t id = next_prompt_.fetch_add(1);
        // fetch_add returns the count before this connection, so with 16 open the next one reads
        // 16, takes its count back and is closed.
        if (open_connections_.fetch_add(1) >= kAskpassMostConnections) {
            open_connections_.fetch_sub(1);
            ::close(fd);
            continue;
        }
        try {
            // The thread is detached, so it holds the server itself and gives back its descriptor
            // and its count when done.
            std::thread([self = shared_from_this(), fd, id] {
                self->answer_connection(fd, id);
                ::close(fd);
                self->open_connections_.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            open_connections_.fetch_sub(1);
            ::close(fd);
        }
    }
}

void AskpassServer::answer_connection(int fd, std::uint64_t prompt_id) {
    auto line = askpass_read_request_line(fd);
    if (!line || !app::is_valid_utf8(*line)) return;
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(*line);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    if (!request.is_object()) return;
    auto token = request.find("token");
    auto prompt_field = request.find("prompt");
    auto command = request.find("command_id");
    // A negative or fractional id is refused here, so the conversion below cannot change its
    // value.
    if (token == request.end() || !token->is_string() || prompt_field == request.end() ||
        !prompt_field->is_string() || command == request.end() || !command->is_number_unsigned())
        return;
    const std::uint64_t command_id = command->get<std::uint64_t>();
    const std::string prompt(app::trim_unicode_space(prompt_field->get<std::string>()));
    const auto host = prompt_url_host(prompt);
    const auto kind = askpass_prompt_kind(prompt);
    std::optional<std::string> window;
    std::optional<std::string> stored_name;
    {
        std::lock_guard guard(lock_);
        auto context = commands_.find(command_id);
        // Only the live command holding this secret is answered.
        if (context == commands_.end() ||
            !askpass_same_secret(context->second.secret, token->get<std::string>()))
            return;
        window = context->second.window;
        const auto& allowed = context->second.remote_hosts;
        // With no list, the host named in the question is accepted; with one, it must match an
        // entry exactly.
        const bool host_allowed = host && (!allowed || std::ranges::find(*allowed, *host) != allowed->end());
        if (host_allowed && kind == PromptKind::secret) {
            auto user = prompt_url_user(prompt);
            if (!user)
                if (auto known = context->second.host_users.find(*host);
                    known != context->second.host_users.end())
                    user = known->second;
            if (user) stored_name = git_credential_name(*host, *user);
        }
    }
    if (stored_name && keeper_.get) {
        if (auto value = keeper_.get(*stored_name)) {
            {
                std::lock_guard guard(lock_);
                // The lock was released during the lookup, so the command may have ended
                // meanwhile; the stored password is then not sent.
                auto context = commands_.find(command_id);
                if (context == commands_.end()) return;
                auto& used = context->second.used;
                // Noted so that command_finished can forget this credential if git rejects it.
                if (std::ranges::none_of(used, [&](const auto& c) { return c.name == *stored_name; }))
                    used.push_back({*host, *stored_name, {}});
            }
            askpass_send_reply(fd, *value);
            return;
        }
    }
    auto pending = std::make_shared<Pending>();
    pending->command_id = command_id;
    pending->prompt = prompt;
    pending->remember = host.has_value() && kind == PromptKind::secret;
    {
        // The question is registered before it is shown, or a quick answer would find nothing in
        // deliver. The lock is dropped before the sink runs, because a sink that called deliver
        // directly would deadlock on it.
        std::lock_guard guard(lock_);
        pending_[prompt_id] = pending;
    }
    if (sink_) sink_(window, AskpassPrompt{prompt_id, prompt, kind, pending->remember});
    std::string answer;
    {
        // Waiting holds no worker: each question has its own thread.
        std::unique_lock guard(lock_);
        // The flag is checked before sleeping, so an answer that arrived during the sink call is
        // not missed.
        answered_.wait_for(guard, answer_wait_, [&] { return pending->done; });
        // After a timeout this makes a late answer return false from deliver; after a delivered
        // one it removes nothing.
        pending_.erase(prompt_id);
        if (pending->answer) answer = *pending->answer;
    }
    // On a timeout this sends an empty answer, which the helper prints as an empty line with
    // status 0.
    askpass_send_reply(fd, answer);
}

std::shared_ptr<AskpassServer> askpass_server() {
    // The pointer is copied under the lock, so the caller's server stays alive even if another is
    // published.
    std::shared_lock guard(askpass_published_lock);
    return askpass_published;
}

void publish_askpass_server(std::shared_ptr<AskpassServer> server) {
    std::unique_lock guard(askpass_published_lock);
    askpass_published = std::move(server);
}

void vcs_askpass_answer(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::uint64_t>("id"));
    auto answer = TRY_ARG(call, required<std::string>("answer"));
    auto remember = TRY_ARG(call, required<bool>("remember"));
    ctx.state.bind_once();
    auto server = askpass_server();
    // A server that never started and a question that has expired or was already answered end in
    // the same error.
    if (server && server->deliver(id, answer, remember)) {
        call.answer(Result<void>{});
        return;
    }
    call.reject_error(errors::git_error("there is no such question to answer"));
}

}  // namespace tarnwick::vcs
