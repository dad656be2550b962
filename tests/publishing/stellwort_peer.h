// A coordination server of the test's own: HTTPS on loopback (a certificate made with openssl and
// trusted through SSL_CERT_FILE) that keeps specifications and versions in memory, answers as the
// real one does, records every request, and lets a test answer a request its own way first.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/release_server.h"

namespace tarnwick::publishing::peer {

// Serves HTTPS from a background thread and funnels every GET and POST into one function, which
// records the request, offers it to the test's intercept and only then answers from the
// specifications and versions held in memory. The test thread seeds and reads that same state
// through the public methods, so one mutex guards all of it. The constructor returns once the
// server is listening, and the destructor stops it before the state goes away.
struct Seen {
    std::string method, target, body, authorization;
};

// An empty body is sent without a content type, which lets a test produce a bare status.
struct Reply {
    int status = 200;
    std::string body;
};

// The code appears both as the title and as the last part of the type address; the correlation id
// is fixed so that bodies are predictable.
inline std::string problem(int status, const std::string& code) {
    return nlohmann::json{{"type", "https://stellwort.example/problems/" + code},
                          {"title", code},
                          {"status", status},
                          {"correlationId", "corr-1"}}
        .dump();
}

class StellwortPeer {
public:
    using Intercept = std::function<std::optional<Reply>(const httplib::Request&, std::size_t index)>;

    // Both arguments are paths of PEM files, not their contents.
    StellwortPeer(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {
        auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply = answer(request);
            response.status = reply.status;
            if (!reply.body.empty()) response.set_content(reply.body, "application/json");
        };
        // The pattern matches any path, so routing is left to answer(). A PUT, for example, has no
        // handler here and would leave no trace in seen().
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        // Small replies go out at once instead of waiting to be combined with later data, which
        // keeps the many short exchanges quick.
        server_.set_tcp_nodelay(true);
        // The system picks a free port, so tests running side by side do not collide. Binding
        // before the thread starts means the port is known as soon as url() can be called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StellwortPeer() {
        // The listening call blocks its thread until the server is stopped, so joining first would
        // never return. The join then ensures that no handler still uses the maps when the members
        // are destroyed.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // A specification the server holds already; its id.
    std::string hold(nlohmann::json record) {
        std::lock_guard guard(mutex_);
        // Ids count from spec-1 and stay unique because records are never removed; creation over
        // HTTPS draws from the same sequence.
        const std::string id = "spec-" + std::to_string(specs_.size() + 1);
        nlohmann::json full = {{"id", id},
                               {"title", ""},
                               {"kind", "SPECIFICATION"},
                               {"ownerId", "o-1"},
                               {"repository", ""},
                               {"path", ""},
                               {"archived", false},
                               {"createdAt", "2026-01-01T00:00:00Z"}};
        // Fields given by the test replace the defaults above, so {"archived", true} alone is
        // enough to hold an archived record. There is no default domain.
        full.update(record);
        specs_.push_back(full);
        return id;
    }
    // Adds to the same list that posted versions join, without leaving a request in seen(). The id
    // is not checked against the held specifications.
    void hold_version(const std::string& spec, const std::string& commit) {
        std::lock_guard guard(mutex_);
        versions_[spec].push_back(commit);
    }
    // Replaces the earlier intercept; an empty function brings back the peer's own answers.
    void intercept(Intercept intercept) {
        std::lock_guard guard(mutex_);
        intercept_ = std::move(intercept);
    }
    std::vector<Seen> seen() {
        std::lock_guard guard(mutex_);
        // A copy, so the caller can go through it while the server thread keeps recording.
        return seen_;
    }
    // The commits published to a specification, in order.
    std::vector<std::string> versions(const std::string& spec) {
        std::lock_guard guard(mutex_);
        // An id without versions gives an empty list, and the lookup adds an entry for it.
        return versions_[spec];
    }
    // The version bodies posted, in order.
    std::vector<nlohmann::json> posted_versions() {
        std::vector<nlohmann::json> out;
        // The lock is taken inside seen() and must not be taken here as well, since the mutex is
        // not recursive. Refused posts are included.
        for (const auto& seen : seen())
            if (seen.method == "POST" && seen.target.ends_with("/versions"))
                out.push_back(nlohmann::json::parse(seen.body));
        return out;
    }

private:
    Reply answer(const httplib::Request& request) {
        // Held for the whole answer, so requests are handled one at a time. An intercept runs
        // under it too and must not call the peer's public methods that lock, or it would
        // deadlock.
        std::lock_guard guard(mutex_);
        // Recorded before anything is decided, so intercepted and refused requests are visible to
        // the test as well.
        seen_.push_back(
            {request.method, request.target, request.body, request.get_header_value("Authorization")});
        // The index passed is this request's position in seen(), starting at 0. An empty optional
        // lets the request go on to the answers below.
        if (intercept_)
            if (auto reply = intercept_(request, seen_.size() - 1)) return *reply;
        if (request.path == "/principal")
            return {200, R"({"principalId":"p-7","clientId":"c-7","scope":"client"})"};
        if (request.path == "/specifications" && request.method == "GET") {
            // Starts as an explicit array so that no match is sent as [] and not as null.
            nlohmann::json items = nlohmann::json::array();
            // Repository and path must both match. Archived records are returned whatever
            // includeArchived says.
            for (const auto& spec : specs_)
                if (spec["repository"] == request.get_param_value("repository") &&
                    spec["path"] == request.get_param_value("path"))
                    items.push_back(spec);
            return {200, nlohmann::json{{"items", items}}.dump()};
        }
        if (request.path == "/specifications" && request.method == "POST") {
            auto body = nlohmann::json::parse(request.body);
            // Creating the same repository and path again adds nothing: the existing record comes
            // back with 200, while a new one gets 201.
            for (const auto& spec : specs_)
                if (spec["repository"] == body["repository"] && spec["path"] == body["path"])
                    return {200, spec.dump()};
            const std::string id = "spec-" + std::to_string(specs_.size() + 1);
            nlohmann::json record = {{"id", id},
                                     {"title", body["title"]},
                                     {"kind", body.value("kind", "SPECIFICATION")},
                                     {"ownerId", "p-7"},
                                     {"domain", body.value("domain", "")},
                                     {"repository", body["repository"]},
                                     {"path", body["path"]},
                                     {"archived", false},
                                     {"createdAt", "2026-01-01T00:00:00Z"}};
            specs_.push_back(record);
            return {201, record.dump()};
        }
        constexpr std::string_view prefix = "/specifications/";
        if (request.path.starts_with(prefix) && request.path.ends_with("/versions")) {
            // The 9 is the length of "/versions". For "/specifications/spec-1/versions", 31
            // characters less the prefix's 16 and those 9 leaves 6, which is "spec-1".
            const std::string spec =
                request.path.substr(prefix.size(), request.path.size() - prefix.size() - 9);
            // A reference into the map, so the push below changes the stored list. An unknown id
            // gets an empty list here rather than a 404.
            auto& held = versions_[spec];
            if (request.method == "GET") {
                nlohmann::json items = nlohmann::json::array();
                // Numbers start at 1 in the order of arrival. Only the commit is real; the
                // repository, path and hash are fixed fillers, so a client can recognise a held
                // version by its commit alone.
                for (std::size_t i = 0; i < held.size(); ++i)
                    items.push_back({{"specificationId", spec},
                                     {"number", i + 1},
                                     {"reference", {{"repository", "r"}, {"commit", held[i]}, {"path", "p"}}},
                                     {"bodyHash", "h"},
                                     {"publishedAt", "2026-01-01T00:00:00Z"},
                                     {"publishedBy", "p-7"}});
                return {200, nlohmann::json{{"items", items}}.dump()};
            }
            auto body = nlohmann::json::parse(request.body);
            std::map<std::string, int> ids;
            // The second sight of an id ends the request: with CA-2, CA-1, CA-2 it returns at the
            // third. This happens before the push, so a refused version is never held.
            for (const auto& criterion : body["criteria"])
                if (++ids[criterion["id"].get<std::string>()] > 1)
                    return {422, problem(422, "duplicate-criterion")};
            held.push_back(body["commit"]);
            return {201,
                    nlohmann::json{{"repository", "r"}, {"commit", body["commit"]}, {"path", "p"}}.dump()};
        }
        return {404, problem(404, "not-found")};
    }

    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    // Guards the four members below it; the server, thread and port are set up in the constructor.
    std::mutex mutex_;
    std::vector<nlohmann::json> specs_;
    std::map<std::string, std::vector<std::string>> versions_;
    std::vector<Seen> seen_;
    Intercept intercept_;
};

}  // namespace tarnwick::publishing::peer
