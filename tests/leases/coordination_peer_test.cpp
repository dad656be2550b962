// The coordination server's stand-in refuses what the server refuses, through the real transport:
// a request without an accepted bearer token, and a write the contract makes idempotent without an
// Idempotency-Key. The worker reads the refusal of its credential as the server's.
#include "leases/coordination_peer.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/server_worker.h"
#include "stellwort/transport.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using namespace coordination;

// Checks the loopback server's refusals by sending requests through the real HTTPS transport with
// varied tokens and keys. The first test compares raw statuses against a table of cases; the
// second calls the worker's own release function, reads the error it makes of a 401, and then
// reads the server's log of both attempts.
class CoordinationPeerRefusals : public TempHome {};

TEST_F(CoordinationPeerRefusals, NoTokenOrNoIdempotencyKeyIsRefusedBeforeAnyRoute) {
    Peer peer;
    // These routes all reply 200, so a 401 or 400 in the table below can come only from the
    // server's own checks.
    for (const auto* route : {"GET /tasks", "POST /claims/c1/release", "POST /claims/c1/result",
                              "POST /claims/c1/renew", "POST /runs/r1/findings", "POST /runs/r1/close"})
        peer.on(route, 200, "{}");
    struct Case {
        std::string token, method, path;
        std::optional<std::string> key;
        int status;
    };
    const std::vector<Case> cases{
        {"worker-token", "GET", "/tasks", std::nullopt, 200},
        {"client-token", "POST", "/runs/r1/close", std::nullopt, 200},
        // The renewal carries no key.
        {"worker-token", "POST", "/claims/c1/renew", std::nullopt, 200},
        {"worker-token", "POST", "/claims/c1/release", "k-release", 200},
        {"worker-token", "POST", "/claims/c1/release", std::nullopt, 400},
        {"worker-token", "POST", "/claims/c1/result", std::nullopt, 400},
        {"worker-token", "POST", "/runs/r1/findings", std::nullopt, 400},
        {"", "GET", "/tasks", std::nullopt, 401},
        {"someone-else", "GET", "/tasks", std::nullopt, 401},
        // The token is checked first.
        {"someone-else", "POST", "/claims/c1/release", std::nullopt, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token + " " + c.method + " " + c.path);
        // The token belongs to the client, so each case builds a new transport while the peer and
        // its routes stay the same.
        stellwort::HttpsTransport transport(stellwort::stellwort_client_new(peer.url(), c.token));
        auto answer =
            transport.send({.path = c.path, .idempotency_key = c.key, .body = {}, .method = c.method});
        // A refusal is still an HTTP answer; an error here means that none arrived, so there is no
        // status to compare.
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->status, c.status) << answer->body;
    }
}

TEST_F(CoordinationPeerRefusals, TheWorkerReadsAnUnacceptedCredentialAsTheServersRefusal) {
    Peer peer;
    peer.on("POST /claims/c1/release", 204);
    stellwort::HttpsTransport accepted(stellwort::stellwort_client_new(peer.url(), "worker-token"));
    EXPECT_TRUE(chain::release_claim_on_server(accepted, "c1", "stellwort-c1"));
    stellwort::HttpsTransport refused(stellwort::stellwort_client_new(peer.url(), "an-old-token"));
    auto released = chain::release_claim_on_server(refused, "c1", "stellwort-c1");
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().message(), "io error: the worker credential is not one the server accepts");
    const auto seen = peer.seen();
    // One request per release call, so index 1 is the refused one.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].authorization, "Bearer an-old-token");
    // The release call appends "-release" to the key prefix it is given: "stellwort-c1" becomes
    // "stellwort-c1-release".
    EXPECT_EQ(seen[1].key, "stellwort-c1-release");
}

}  // namespace
}  // namespace tarnwick::testing
