#include "rundiagnosis/redaction.h"

#include "rundiagnosis/redaction_reference.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::rundiagnosis {
namespace {

struct RedactionCase {
    std::string_view given;
    std::string_view cleaned;
};

TEST(EvidenceRedaction, TableOfShapes) {
    const std::string pem =
        "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nabc\n-----END RSA PRIVATE KEY-----\nafter";
    const std::vector<RedactionCase> cases{
        {"", ""},
        {"\x1b[31mred\x1b[0m", "red"},
        {"cut \x1b[1;3", "cut "},
        {"\x1b"
         "x stays",
         "\x1b"
         "x stays"},
        {"Authorization: Bearer abc.def-123", "Authorization: Bearer [REDACTED]"},
        {"bearertoken123 next", "Bearer [REDACTED] next"},
        {"BEARER", "Bearer [REDACTED]"},
        {"xbearer abc", "xbearer abc"},
        {"git clone https://user:hunter2@example.com/r.git",
         "git clone https://[REDACTED]@example.com/r.git"},
        {"https://user@example.com/r", "https://user@example.com/r"},
        {"--api-key=s3cr3t rest", "--api-key=[REDACTED] rest"},
        {R"({"password": "p4ss"})", R"({"password": "[REDACTED]"})"},
        {"password is short", "password is short"},
        {"token = abc;more", "token = [REDACTED];more"},
        {"tokenizer=abc", "tokenizer=abc"},
        {"client_secret=abc", "client_secret=[REDACTED]"},
        {"DB_PASSWORD=abc", "DB_PASSWORD=[REDACTED]"},
        {"GITHUB_TOKEN=abc", "GITHUB_TOKEN=[REDACTED]"},
        {"x-api-key: abc", "x-api-key: [REDACTED]"},
        {"AWS_SECRET_ACCESS_KEY=abc/def", "AWS_SECRET_ACCESS_KEY=[REDACTED]"},
        {"ghp_abcdefghijk", "ghp_abcdefghijk"},
        {"ghp_abcdefghijkl", "[REDACTED]"},
        {"github_pat_11ABCDEFGHIJ_rest done", "[REDACTED] done"},
        {"key sk-ant-api03-abcdefghijkl", "key [REDACTED]"},
        {"mask-abcdefghijkl", "ma[REDACTED]"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [REDACTED]"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-nature_x end", "jwt [REDACTED] end"},
        {"id AKIAIOSFODNN7EXAMPLE", "id [REDACTED]"},
        {"AKIAshort", "AKIAshort"},
        {"glpat-abcdefghij0123456789", "[REDACTED]"},
        {"xoxb-123456789012-abc", "[REDACTED]"},
        {"AIzaSyA-abcdefghijklmnopqrstuvwxyz01234", "[REDACTED]"},
        {"caf\xc3\xa9 ok", "caf\xc3\xa9 ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_evidence_text(c.given), c.cleaned) << c.given;
    EXPECT_EQ(redact_evidence_text(pem), "key:\n[REDACTED]\nafter");
    EXPECT_EQ(redact_evidence_text("-----BEGIN PRIVATE KEY-----\nnever ends"), "[REDACTED]");
    EXPECT_EQ(redact_evidence_text("-----BEGIN CERTIFICATE-----\nMII"), "-----BEGIN CERTIFICATE-----\nMII");
    // A secret's value that ran into a BEGIN line's closing "-----" left the line's label open to
    // the key's name further on: the first run kept the line, a second took it as a key.
    const std::string opened =
        "-----BEGIN RSA x GITHUB_TOKEN=ghp_abcdefghijkl-----B y PRIVATE KEY-----\ndone\n";
    EXPECT_EQ(redact_evidence_text(opened), "[REDACTED]");
    EXPECT_EQ(redact_evidence_text(redact_evidence_text(opened)), "[REDACTED]");
    // The same with the "/" that ended a URL's user part before its "@".
    const std::string url = "x://:a_TOKEN=v/://b;c@host";
    EXPECT_EQ(redact_evidence_text(url), "x://[REDACTED]@host");
    EXPECT_EQ(redact_evidence_text(redact_evidence_text(url)), "x://[REDACTED]@host");
}

// Texts made of the fragments the passes look for, in random orders: a second run changes nothing.
TEST(EvidenceRedaction, IsIdempotentOverMixedFragments) {
    const std::vector<std::string> parts{"\x1b",
                                         "[",
                                         "m",
                                         "bearer",
                                         " ",
                                         "ghp_",
                                         "abcdefghijkl",
                                         "sk-",
                                         "://",
                                         ":",
                                         "@",
                                         "/",
                                         "token",
                                         "=",
                                         "\"",
                                         "password",
                                         "_",
                                         "-",
                                         ",",
                                         ";",
                                         "eyJ",
                                         "aaaaaaaaaaaa",
                                         ".",
                                         "AKIA",
                                         "0000000000000000",
                                         "\n",
                                         "-----BEGIN PRIVATE KEY-----",
                                         "-----END PRIVATE KEY-----",
                                         "Authorization: Basic ",
                                         "xoxb-",
                                         "x",
                                         "\xc3\xa9"};
    std::mt19937 random(93);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += parts[random() % parts.size()];
        const std::string once = redact_evidence_text(text);
        ASSERT_EQ(redact_evidence_text(once), once) << "given: " << ::testing::PrintToString(text);
    }
}

// The single-buffer passes give the first implementation's bytes: random mixes of the fragments the
// passes look for, random bytes, and log lines, at every length up to a few kilobytes.
TEST(EvidenceRedaction, MatchesTheReferenceOverAGeneratedCorpus) {
    const std::vector<std::string> parts{"\x1b",
                                         "\x1b[",
                                         "[",
                                         "m",
                                         "bearer",
                                         "Bearer ",
                                         " ",
                                         "\t",
                                         "ghp_",
                                         "github_pat_",
                                         "sk-ant-",
                                         "glpat-",
                                         "AIza",
                                         "abcdefghijkl",
                                         "sk-",
                                         "://",
                                         "https://u:p@h/",
                                         ":",
                                         "@",
                                         "/",
                                         "token",
                                         "=",
                                         "\"",
                                         "password",
                                         "_",
                                         "-",
                                         ",",
                                         ";",
                                         "eyJ",
                                         "eyJhbGciOiJI",
                                         "aaaaaaaaaaaa",
                                         ".",
                                         "AKIA",
                                         "0000000000000000",
                                         "\n",
                                         "-----",
                                         "-----BEGIN PRIVATE KEY-----",
                                         "-----begin rsa private key-----",
                                         "-----END PRIVATE KEY-----",
                                         "Authorization: Basic ",
                                         "authorization\"=\"basic ",
                                         "xoxb-",
                                         "x",
                                         "api-key",
                                         "DB_SECRET",
                                         "client_secret",
                                         "\xc3\xa9",
                                         "log line ok "};
    std::mt19937 random(9393);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            if (random() % 8 == 0)
                text.push_back(static_cast<char>(random() % 256));
            else
                text += parts[random() % parts.size()];
        }
        ASSERT_EQ(redact_evidence_text(text), reference::redact_evidence_text(text))
            << "given: " << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace tarnwick::rundiagnosis
