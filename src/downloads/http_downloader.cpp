/*
 * Downloads one https address into memory while the caller can follow, cancel or abandon it. A
 * detached thread runs transfer, which puts the length, the pieces and a final Done or Failed into
 * a shared Channel; download takes them out on the caller's thread and runs the callbacks there.
 * The Channel's mutex guards the queue, the two flags that tell each side the other has left, and
 * the pointer to the active client. Redirects are followed by hand, so that each new address is
 * checked against the rule of the starting origin.
 */
#include "downloads/http_downloader.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include <httplib.h>

#include "core/web_address.h"

namespace tarnwick::installer {

namespace {

constexpr int kMaxRedirects = 5;
// Bounds how long an idle wait delays the next look at the cancel flag, and spaces the repeated
// cuts when the receiver leaves.
constexpr auto kWaitStep = std::chrono::milliseconds(50);
// About 40 wait steps. After that the caller returns anyway, and the thread goes on with its own
// share of the Channel.
constexpr auto kLeaveWait = std::chrono::seconds(2);

struct Length {
    // Empty when the response gave no usable Content-Length.
    std::optional<std::uint64_t> length;
};
struct Piece {
    std::string bytes;
};
struct Done {};
struct Failed {
    AppError error;
};
using Message = std::variant<Length, Piece, Done, Failed>;

// Unbounded, one sender and one receiver; a send fails once the receiver is gone.
struct Channel {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Message> queue;
    bool receiver_gone = false;
    bool sender_gone = false;
    // The hop's client while its request runs, so a receiver that leaves can cut the connection.
    httplib::SSLClient* client = nullptr;

    // The queue does not hold the sender back: if the receiver is slow, pieces pile up here, up to
    // the download limit.
    bool send(Message message) {
        {
            std::lock_guard guard(lock);
            if (receiver_gone) return false;
            queue.push_back(std::move(message));
        }
        arrived.notify_one();
        return true;
    }
};

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string authority(const app::WebAddress& address) {
    // Host and port together, so "Example.org" on 443 gives "example.org:443" and the same host on
    // another port counts as a different origin.
    return lower(address.host) + ":" + std::to_string(address.port);
}

// The rule whose base the address starts its journey at.
const OriginRule* rule_of(const std::vector<OriginRule>& rules, const app::WebAddress& address) {
    // A base that does not parse or is not https matches nothing. Only host and port are compared,
    // not the base's path, and the first match wins.
    for (const auto& rule : rules)
        if (auto base = app::parse_web_address(rule.base);
            base && base->https() && authority(*base) == authority(address))
            return &rule;
    return nullptr;
}

// The new address must be https and either stay on the authority it leaves or be listed in the
// rule. The rule stays the starting one on later hops, while the authority being left changes with
// each.
bool may_redirect(const OriginRule& rule, const app::WebAddress& from, const app::WebAddress& to) {
    if (!to.https()) return false;
    if (authority(to) == authority(from)) return true;
    for (const auto& host : rule.redirect_hosts) {
        // Parsed as an address so that a listed host gets a port and is compared in the same form
        // as the target.
        auto allowed = app::parse_web_address("https://" + host);
        if (allowed && authority(*allowed) == authority(to)) return true;
    }
    return false;
}

// "Location" against the address it answered: absolute, or a path on the same origin.
std::string resolve_location(const app::WebAddress& from, const std::string& location) {
    if (location.starts_with("https://") || location.starts_with("http://") ||
        location.starts_with("HTTPS://") || location.starts_with("HTTP://"))
        return location;
    if (location.starts_with("//")) return from.scheme + ":" + location;
    if (location.starts_with("/")) return from.origin() + location;
    // A relative path replaces the last segment: from "/a/b?x=1" the query is cut, "/a/b" shortens
    // to "/a/", and "c" gives "/a/c".
    std::string base = from.target.substr(0, from.target.find_first_of("?#"));
    base = base.substr(0, base.rfind('/') + 1);
    return from.origin() + (base.empty() ? "/" : base) + location;
}

std::optional<std::uint64_t> announced_length(const httplib::Response& response) {
    if (!response.has_header("Content-Length")) return std::nullopt;
    std::string_view value = response.get_header_value("Content-Length");
    if (value.starts_with('+')) value.remove_prefix(1);
    // Nineteen digits at most keep the sum below from overflowing: 9999999999999999999 still fits
    // in 64 bits, while a number of twenty digits may not.
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Runs on the detached thread, so it takes its own copies and does not rely on the caller's
// objects. The rule pointer below points into this copy of the rules and is valid until the
// function returns.
void transfer(std::string address, std::vector<OriginRule> rules, std::chrono::seconds time_out,
              std::uint64_t limit, const std::shared_ptr<Channel>& channel) {
    // Errors go through the Channel like data, so they arrive after the pieces already sent. A
    // failed send means nobody is listening and is ignored.
    const auto fail = [&](AppError error) { (void)channel->send(Failed{std::move(error)}); };
    auto current = app::parse_web_address(address);
    if (!current || !current->https()) return fail(errors::download_refused(address));
    const OriginRule* rule = rule_of(rules, *current);
    if (!rule) return fail(errors::download_refused(address));

    for (int hop = 0;; ++hop) {
        httplib::SSLClient client(current->host, current->port);
        client.enable_server_certificate_verification(true);
        // Automatic following would skip the may_redirect check.
        client.set_follow_location(false);
        client.set_url_encode(false);
        // The timeouts limit single waits for connecting, reading and writing, not the whole
        // transfer.
        client.set_connection_timeout(time_out);
        client.set_read_timeout(time_out);
        client.set_write_timeout(time_out);
        {
            std::lock_guard guard(channel->lock);
            // Tested and registered under one lock: either the leaving receiver finds the client
            // and cuts it, or this thread sees the flag and does not start the request.
            if (channel->receiver_gone) return;
            channel->client = &client;
        }
        // Declared after the client and so destroyed before it: the pointer is cleared before the
        // client it names goes away, on every return and on each new hop.
        struct Unregister {
            Channel& channel;
            ~Unregister() {
                std::lock_guard guard(channel.lock);
                channel.client = nullptr;
            }
        } unregister{*channel};

        std::optional<AppError> stop;
        std::optional<std::string> redirect;
        bool receiver_gone = false;
        std::uint64_t total = 0;
        std::string piece;
        piece.reserve(kPieceSize);
        // Sends the piece and starts a fresh one. An empty piece counts as success; false means
        // the receiver has left, which is also recorded for the check after the request.
        const auto flush = [&] {
            if (piece.empty()) return true;
            Piece out{std::move(piece)};
            piece = std::string();
            piece.reserve(kPieceSize);
            if (!channel->send(std::move(out))) return !(receiver_gone = true);
            return true;
        };
        const std::string target = current->target.empty() ? "/" : current->target;
        // Either handler stops the request by returning false, and first notes why in stop,
        // redirect or receiver_gone.
        auto result = client.Get(
            target, httplib::Headers{{"User-Agent", "tarnwick"}},
            [&](const httplib::Response& response) {
                if (response.status >= 300 && response.status < 400 && response.has_header("Location")) {
                    redirect = response.get_header_value("Location");
                    return false;
                }
                if (response.status < 200 || response.status > 299) {
                    stop = errors::download_status(address, static_cast<std::uint16_t>(response.status));
                    return false;
                }
                const auto length = announced_length(response);
                // Refuses an oversized download before its body is read; an announced size equal
                // to the limit is allowed.
                if (length && *length > limit) {
                    stop = errors::download_too_large(address);
                    return false;
                }
                if (!channel->send(Length{length})) return !(receiver_gone = true);
                return true;
            },
            [&](const char* data, std::size_t size) {
                // Counts the bytes that really arrive, since the announced length may be missing
                // or wrong.
                total += size;
                if (total > limit) {
                    stop = errors::download_too_large(address);
                    return false;
                }
                while (size > 0) {
                    // Fills the piece exactly: if it lacks 10 bytes and 25 arrive, 10 complete it
                    // and it is sent, and the other 15 go to the next one.
                    const std::size_t take = std::min(size, kPieceSize - piece.size());
                    piece.append(data, take);
                    data += take;
                    size -= take;
                    if (piece.size() == kPieceSize && !flush()) return false;
                }
                return true;
            });
        // These checks come before result is looked at, because a request stopped by a handler
        // also returns an error, which would hide the real reason.
        if (receiver_gone) return;
        if (stop) return fail(std::move(*stop));
        if (redirect) {
            // Five redirects are followed, hops 0 to 4. One more at hop 5 gives 6 > 5 and fails,
            // so at most six requests are made.
            if (hop + 1 > kMaxRedirects)
                return fail(errors::download_unavailable("too many redirects from " + address));
            const std::string next = resolve_location(*current, *redirect);
            auto parsed = app::parse_web_address(next);
            if (!parsed || !may_redirect(*rule, *current, *parsed))
                return fail(errors::download_refused(next));
            current = std::move(parsed);
            continue;
        }
        if (!result) return fail(errors::download_unavailable(httplib::to_string(result.error())));
        // The last piece is usually not full, so it has to be sent before Done.
        if (!flush()) return;
        (void)channel->send(Done{});
        return;
    }
}

}  // namespace

std::vector<OriginRule> release_origin_rules(const ReleaseOrigins& origins) {
    return {
        {origins.github_api, {}},
        {origins.github_download, {"objects.githubusercontent.com", "release-assets.githubusercontent.com"}},
        {origins.hashicorp, {}},
        {origins.eclipse, {}},
        {origins.open_vsx, {"openvsxorg.blob.core.windows.net"}},
        {origins.maven, {"repo1.maven.org"}}};
}

HttpDownloader::HttpDownloader(std::vector<OriginRule> rules, std::chrono::seconds time_out,
                               std::uint64_t limit)
    : rules_(std::move(rules)), time_out_(time_out), limit_(limit) {}

Result<std::string> HttpDownloader::download(const std::string& address, const std::atomic<bool>& cancel,
                                             const Progress& progress, const PieceSink& pieces) const {
    auto channel = std::make_shared<Channel>();
    try {
        // The thread captures copies and a share of the Channel, so it can outlast this call and
        // the downloader.
        std::thread([address, rules = rules_, time_out = time_out_, limit = limit_, channel] {
            transfer(address, rules, time_out, limit, channel);
            {
                std::lock_guard guard(channel->lock);
                // Set after transfer has returned, so the receiver can drain what was sent and
                // then knows that nothing more will come.
                channel->sender_gone = true;
            }
            channel->arrived.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(errors::download_unavailable("the transfer could not be started"));
    }
    // The receiving end goes with this call, whatever way it returns. The transfer's connection is cut
    // and the transfer awaited for a moment: a thread left inside TLS would outlive its caller's
    // environment (and at exit, the TLS library itself).
    struct Leave {
        Channel& channel;
        ~Leave() {
            std::unique_lock guard(channel.lock);
            // Makes later sends fail and stops the next hop from starting a request.
            channel.receiver_gone = true;
            channel.queue.clear();
            const auto until = std::chrono::steady_clock::now() + kLeaveWait;
            while (!channel.sender_gone && std::chrono::steady_clock::now() < until) {
                // Again each step: a connection still being opened at the first cut is cut at the next.
                if (channel.client) channel.client->stop();
                channel.arrived.wait_for(guard, kWaitStep);
            }
        }
    } leave{*channel};

    std::string body;
    std::uint64_t received = 0, reported = 0;
    std::optional<std::uint64_t> length;
    while (true) {
        // Looked at before each message, so a cancel wins even over a Done that is already queued.
        if (cancel.load()) return std::unexpected(errors::download_cancelled());
        Message message;
        {
            std::unique_lock guard(channel->lock);
            // A wait that runs out only leads back to the cancel check.
            if (!channel->arrived.wait_for(guard, kWaitStep,
                                           [&] { return !channel->queue.empty() || channel->sender_gone; }))
                continue;
            // Reached only when the sender is gone and every message has been taken without a Done
            // or Failed among them.
            if (channel->queue.empty())
                return std::unexpected(errors::download_unavailable("the connection was lost"));
            message = std::move(channel->queue.front());
            channel->queue.pop_front();
        }
        if (auto* l = std::get_if<Length>(&message)) {
            length = l->length;
            // Transfer has already refused an announced length above the limit, so this
            // reservation stays within it.
            if (length) body.reserve(static_cast<std::size_t>(*length));
        } else if (auto* p = std::get_if<Piece>(&message)) {
            if (pieces) pieces(p->bytes);
            body += p->bytes;
            received += p->bytes.size();
            // Reports only after another full step of bytes, not for each piece.
            if (received - reported >= kProgressStep) {
                if (progress) progress(received, length);
                reported = received;
            }
        } else if (std::holds_alternative<Done>(message)) {
            // The last report is made whatever the step. Without an announced length the received
            // size stands as the total, so the progress still ends complete.
            if (progress) progress(received, length ? *length : received);
            return body;
        } else {
            return std::unexpected(std::get<Failed>(message).error);
        }
    }
}

}  // namespace tarnwick::installer
