// A coordination server for the worker's suites, over loopback HTTPS: every request is logged with
// its method, target, Idempotency-Key and exact body. As the server does, it answers 401 to a request
// without the bearer of a token it accepts and 400 to a write the contract makes idempotent (a
// claim's release and result, a run's findings) without an Idempotency-Key; any other answer comes
// from the route of "METHOD /path" (the query left out) the test set, else 404.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_https.h"

namespace tarnwick::testing::coordination {

// Runs a loopback HTTPS server that logs requests and answers them from rules and test-set routes,
// and builds JSON bodies such routes can return. A request is logged and its route looked up under
// one lock; the token and key checks then run, and a refusal from them takes precedence over the
// route's reply. The test side registers routes before it sends and reads copies of the log
// afterwards, so both sides share the log and the route table through that lock. The JSON builders
// fix most fields, and callers pass in what their case is about.
struct Seen {
    std::string method, target, key, body, authorization;
    std::string line() const { return method + " " + target; }
};

struct Reply {
    int status = 200;
    std::string body;
};

class Peer {
public:
    using Route = std::function<Reply(const httplib::Request&)>;

    // The tokens the worker's suites give their client and worker transports.
    explicit Peer(std::set<std::string> tokens = {"client-token", "worker-token"})
        : tokens_(std::move(tokens)),
          https_([this](const httplib::Request& request, httplib::Response& response) {
              answer(request, response);
          }) {}

    std::string url() const { return https_.url(); }
    void on(const std::string& route, Route reply) {
        std::lock_guard guard(lock_);
        // Setting a route again replaces its earlier reply, and the next request already gets the
        // new one because the lookup is made per request.
        routes_[route] = std::move(reply);
    }
    void on(const std::string& route, int status, std::string body = "") {
        // The lock is taken inside the other overload; holding it here as well would deadlock,
        // since std::mutex is not recursive.
        on(route, [status, body](const httplib::Request&) { return Reply{status, body}; });
    }
    std::vector<Seen> seen() const {
        std::lock_guard guard(lock_);
        return seen_;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& each : seen()) out.push_back(each.line());
        return out;
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        // The comparison adds 1 or 0. The logged target keeps its query, so "GET /tasks" does not
        // count a request for "GET /tasks?limit=1".
        for (const auto& each : seen()) n += each.line() == line;
        return n;
    }
    void clear() {
        std::lock_guard guard(lock_);
        seen_.clear();
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        Route route;
        {
            std::lock_guard guard(lock_);
            std::string target = request.target;
            // Logging comes before the checks, so a refused request shows up in the log too.
            seen_.push_back({request.method, target, request.get_header_value("Idempotency-Key"),
                             request.body, request.get_header_value("Authorization")});
            auto it = routes_.find(request.method + " " + request.path);
            // The route is copied out so that it runs after the lock is released; a route may
            // therefore call seen() or on() without deadlocking.
            if (it != routes_.end()) route = it->second;
        }
        const Reply reply = refusal(request).value_or(
            route ? route(request) : Reply{404, R"({"type":"about:blank","title":"no route"})"});
        response.status = reply.status;
        if (!reply.body.empty()) response.set_content(reply.body, "application/json");
    }

    std::optional<Reply> refusal(const httplib::Request& request) const {
        const std::string authorization = request.get_header_value("Authorization");
        // "Bearer " has seven characters, so substr(7) is the token. The prefix test must come
        // first, as substr throws on a header shorter than that.
        if (!authorization.starts_with("Bearer ") || !tokens_.contains(authorization.substr(7)))
            return Reply{401, R"({"type":"about:blank","title":"Unauthorized","status":401})"};
        // The whole path must match and an id is one segment: /claims/c1/release needs a key,
        // while /claims/c1/renew and /runs/r1/close do not.
        static const std::regex keyed(R"(/claims/[^/]+/(release|result)|/runs/[^/]+/findings)");
        if (request.method == "POST" && std::regex_match(request.path, keyed) &&
            request.get_header_value("Idempotency-Key").empty())
            return Reply{
                400,
                R"({"type":"about:blank","title":"an Idempotency-Key header is required","status":400})"};
        return std::nullopt;
    }

    // Set once in the constructor and not changed after, which is why refusal() reads it without
    // the lock.
    std::set<std::string> tokens_;
    LoopbackHttps https_;
    mutable std::mutex lock_;
    std::map<std::string, Route> routes_;
    std::vector<Seen> seen_;
};

inline nlohmann::json specification(const std::string& id, bool archived, nlohmann::json version) {
    return {{"id", id},
            {"title", "t"},
            {"kind", "SPECIFICATION"},
            {"ownerId", "o"},
            {"repository", "g"},
            {"path", "specs/a.md"},
            {"archived", archived},
            {"currentVersion", version},
            {"createdAt", "2026-01-01T00:00:00Z"}};
}

inline nlohmann::json task(const std::string& id, nlohmann::json summary,
                           const std::string& state = "QUEUED") {
    return {{"id", id},
            {"specificationId", "spec-1"},
            {"versionNumber", 2},
            {"summary", summary},
            {"state", state},
            {"claimCount", 0},
            {"createdAt", "2026-01-01T00:00:00Z"}};
}

inline nlohmann::json run(const std::string& id, const std::string& task_id) {
    return {{"id", id},
            {"taskId", task_id},
            {"specificationId", "spec-1"},
            {"versionNumber", 2},
            {"baseCommit", "b"},
            {"state", "RUNNING"},
            {"iterationsConsumed", 0},
            {"maxIterations", 3},
            {"startedAt", "2026-01-01T00:00:00Z"}};
}

// Without a cursor nextCursor is written as null rather than left out: an empty page is
// {"items":[],"nextCursor":null}.
inline std::string page(const nlohmann::json& items, nlohmann::json cursor = nullptr) {
    return nlohmann::json{{"items", items}, {"nextCursor", cursor}}.dump();
}

}  // namespace tarnwick::testing::coordination
