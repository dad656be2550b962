// The first, pass-by-pass redaction, kept as the reference the faster one must match byte for byte.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "rundiagnosis/redaction.h"

namespace tarnwick::rundiagnosis::reference {
namespace {

using sv = std::string_view;

constexpr char kEscape = 27;

constexpr std::array<bool, 256> kWordBytes = [] {
    std::array<bool, 256> in{};
    for (int c = 0; c < 256; ++c)
        in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_';
    return in;
}();
bool is_word(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes a pass's matches can begin with.
struct ByteSet {
    std::array<bool, 256> in{};
    constexpr explicit ByteSet(sv bytes) {
        for (char c : bytes) in[static_cast<unsigned char>(c)] = true;
    }
};

// The length of the run from `at` in which no byte can begin a match.
std::size_t quiet_run(sv text, std::size_t at, const ByteSet& starts) {
    std::size_t end = at;
    while (end < text.size() && !starts.in[static_cast<unsigned char>(text[end])]) ++end;
    return end - at;
}

constexpr ByteSet kSchemeStarts{"aAbB"};
constexpr ByteSet kTokenStarts{"egGsSxA"};

// `lit` is lower case.
bool starts_ci(sv text, std::size_t at, sv lit) {
    if (text.size() - at < lit.size()) return false;
    for (std::size_t i = 0; i < lit.size(); ++i)
        if (lower(text[at + i]) != lit[i]) return false;
    return true;
}

// `lit` is lower case.
std::size_t find_ci(sv text, std::size_t from, sv lit) {
    if (lit[0] >= 'a' && lit[0] <= 'z') {
        for (std::size_t at = from; at + lit.size() <= text.size(); ++at)
            if (starts_ci(text, at, lit)) return at;
        return sv::npos;
    }
    for (std::size_t at = text.find(lit[0], from); at != sv::npos; at = text.find(lit[0], at + 1))
        if (starts_ci(text, at, lit)) return at;
    return sv::npos;
}

std::size_t skip_space(sv text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

// The end of a value: the next white space, "," or ";" (and, when `quoted`, '"').
std::size_t value_end(sv text, std::size_t at, bool quoted) {
    while (at < text.size()) {
        const char c = text[at];
        if (is_space(c) || c == ',' || c == ';' || (quoted && c == '"')) break;
        ++at;
    }
    return at;
}

std::size_t word_run(sv text, std::size_t at) {
    while (at < text.size() && is_word(text[at])) ++at;
    return at;
}

// The marker's "[" after kept escapes would open a sequence on a second run: those escapes go with
// what it stood before.
void put_marker(std::string& out) {
    while (!out.empty() && out.back() == kEscape) out.pop_back();
    out += kRedacted;
}

// An escape and "[" open a sequence that ends with its final byte (64 to 126). An escape that
// another sequence's removal leaves before a "[" opens one too, so a second run finds nothing.
std::string strip_escapes(sv text) {
    if (std::memchr(text.data(), kEscape, text.size()) == nullptr) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        bool opens = false;
        if (c == kEscape && i + 1 < text.size() && text[i + 1] == '[') {
            opens = true;
            i += 2;
        } else if (c == '[' && !out.empty() && out.back() == kEscape) {
            opens = true;
            out.pop_back();
            i += 1;
        }
        if (!opens) {
            out.push_back(c);
            ++i;
            continue;
        }
        while (i < text.size() && !(text[i] >= 64 && text[i] <= 126)) ++i;
        if (i < text.size()) ++i;
    }
    return out;
}

// A PEM private key, from its BEGIN line to the end of its END line, or to the end of the text.
std::string strip_private_keys(sv text) {
    constexpr sv begin = "-----begin ";
    std::size_t at = find_ci(text, 0, begin);
    if (at == sv::npos) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    while (at != sv::npos) {
        const std::size_t label = at + begin.size();
        const std::size_t label_end = text.find("-----", label);
        const std::size_t line_end = text.find('\n', label);
        if (label_end == sv::npos || (line_end != sv::npos && line_end < label_end) ||
            find_ci(text.substr(label, label_end - label), 0, "private key") == sv::npos) {
            at = find_ci(text, label, begin);
            continue;
        }
        out.append(text, copied, at - copied);
        put_marker(out);
        std::size_t end = find_ci(text, label_end + 5, "-----end ");
        if (end != sv::npos) end = text.find("-----", end + 9);
        copied = end == sv::npos ? text.size() : end + 5;
        at = find_ci(text, copied, begin);
    }
    out.append(text, copied, sv::npos);
    return out;
}

// "bearer" at a word boundary with its credential; and an Authorization header's Basic
// credential.
std::string strip_schemes(sv text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t quiet = quiet_run(text, i, kSchemeStarts); quiet > 0) {
            out.append(text, i, quiet);
            i += quiet;
            continue;
        }
        const char c = lower(text[i]);
        const bool boundary = i == 0 || !is_word(text[i - 1]);
        if (c == 'b' && boundary && starts_ci(text, i, "bearer")) {
            std::size_t j = skip_space(text, i + 6);
            j = value_end(text, j, false);
            out += "Bearer ";
            put_marker(out);
            i = j;
            continue;
        }
        if (c == 'a' && boundary && starts_ci(text, i, "authorization")) {
            std::size_t j = i + 13;
            if (j < text.size() && text[j] == '"') ++j;
            j = skip_space(text, j);
            if (j < text.size() && (text[j] == ':' || text[j] == '=')) {
                j = skip_space(text, j + 1);
                if (j < text.size() && text[j] == '"') ++j;
                if (starts_ci(text, j, "basic") && j + 5 < text.size() && is_space(text[j + 5])) {
                    const std::size_t start = skip_space(text, j + 5);
                    const std::size_t end = value_end(text, start, true);
                    if (end > start) {
                        out.append(text, i, start - i);
                        put_marker(out);
                        i = end;
                        continue;
                    }
                }
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// The user information of a URL that holds a password: "://" [REDACTED] "@".
std::string strip_url_passwords(sv text) {
    std::size_t scheme = text.find("://");
    if (scheme == sv::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (scheme != sv::npos) {
        const std::size_t start = scheme + 3;
        out.append(text, i, start - i);
        std::size_t m = start;
        bool colon = false;
        while (m < text.size() && text[m] != '@' && text[m] != '/' && !is_space(text[m])) {
            colon = colon || text[m] == ':';
            ++m;
        }
        if (m < text.size() && text[m] == '@' && colon) {
            put_marker(out);
            out.push_back('@');
            i = m + 1;
        } else {
            i = start;
        }
        scheme = text.find("://", i);
    }
    out.append(text, i, sv::npos);
    return out;
}

constexpr ByteSet kSecretStarts{"aApPsStT"};
constexpr std::array<sv, 8> kSecretNames{"access_token", "access-token", "password", "passwd",
                                         "api_key",      "api-key",      "secret",   "token"};

// Whether an identifier holds a secret name as one of its parts: at its start or after "_" or "-",
// and at its end or before "_" or "-" (client_secret, DB_PASSWORD, x-api-key, AWS_SECRET_ACCESS_KEY).
bool names_a_secret(sv identifier) {
    for (std::size_t p = 0; p < identifier.size(); ++p) {
        if (p > 0 && identifier[p - 1] != '_' && identifier[p - 1] != '-') continue;
        if (!kSecretStarts.in[static_cast<unsigned char>(identifier[p])]) continue;
        for (sv name : kSecretNames) {
            if (!starts_ci(identifier, p, name)) continue;
            const std::size_t after = p + name.size();
            if (after == identifier.size() || identifier[after] == '_' || identifier[after] == '-')
                return true;
        }
    }
    return false;
}

// A secret setting's value after ":" or "=", quoted or not.
std::string strip_secret_values(sv text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_word(text[i])) {
            std::size_t end = i + 1;
            while (end < text.size() && !is_word(text[end])) ++end;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        const std::size_t end = word_run(text, i);
        const bool secret = end - i >= 5 && names_a_secret(text.substr(i, end - i));
        out.append(text, i, end - i);
        i = end;
        if (!secret) continue;
        std::size_t j = end;
        if (j < text.size() && text[j] == '"') ++j;
        j = skip_space(text, j);
        if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
        j = skip_space(text, j + 1);
        const bool quoted = j < text.size() && text[j] == '"';
        const std::size_t start = quoted ? j + 1 : j;
        const std::size_t stop = value_end(text, start, quoted);
        if (stop == start) continue;
        out.append(text, end, start - end);
        put_marker(out);
        i = stop;
    }
    return out;
}

struct TokenShape {
    sv prefix;
    bool any_case;
    std::size_t min_body;
};

// GitHub fine-grained and classic tokens, Anthropic and OpenAI keys; then GitLab, Slack, AWS key
// ids and Google API keys.
constexpr std::array<TokenShape, 8> kTokenShapes{{
    {"github_pat_", true, 12},
    {"sk-ant-", true, 12},
    {"ghp_", true, 12},
    {"sk-", true, 12},
    {"glpat-", true, 20},
    {"xox", false, 11},
    {"AKIA", false, 16},
    {"AIza", false, 35},
}};

bool shape_prefix(sv text, std::size_t at, const TokenShape& shape) {
    if (lower(text[at]) != lower(shape.prefix[0])) return false;
    if (shape.any_case) return starts_ci(text, at, shape.prefix);
    return text.substr(at, shape.prefix.size()) == shape.prefix;
}

// How far a token of `shape` at `at` reaches, or 0 when its body is too short.
std::size_t token_end(sv text, std::size_t at, const TokenShape& shape) {
    const std::size_t body = at + shape.prefix.size();
    const std::size_t end = word_run(text, body);
    if (end - body < shape.min_body) return 0;
    if (shape.prefix == "xox") {
        // xoxb-, xoxp-, xoxa-, xoxr-, xoxs-, xoxo- followed by the token.
        if (std::strchr("bpaors", text[body]) == nullptr || text[body + 1] != '-') return 0;
    } else if (shape.prefix == "AKIA") {
        for (std::size_t k = body; k < body + 16; ++k)
            if (!is_upper_or_digit(text[k])) return 0;
    }
    return end;
}

bool is_base64url(char c) { return is_word(c); }

// A JSON web token: "eyJ" and three dot-separated base64url parts (the last may be empty).
std::size_t jwt_end(sv text, std::size_t at) {
    if (text.substr(at, 3) != "eyJ" || (at > 0 && is_base64url(text[at - 1]))) return 0;
    const std::size_t first = word_run(text, at);
    if (first - at < 10 || first >= text.size() || text[first] != '.') return 0;
    const std::size_t second = word_run(text, first + 1);
    if (second - first - 1 < 2 || second >= text.size() || text[second] != '.') return 0;
    return word_run(text, second + 1);
}

std::string strip_tokens(sv text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t quiet = quiet_run(text, i, kTokenStarts); quiet > 0) {
            out.append(text, i, quiet);
            i += quiet;
            continue;
        }
        std::size_t end = 0;
        const char c = text[i];
        if (c == 'e') end = jwt_end(text, i);
        if (end == 0 && (c == 'g' || c == 'G' || c == 's' || c == 'S' || c == 'x' || c == 'A')) {
            for (const TokenShape& shape : kTokenShapes) {
                if (!shape_prefix(text, i, shape)) continue;
                end = token_end(text, i, shape);
                break;
            }
        }
        if (end == 0) {
            out.push_back(c);
            ++i;
            continue;
        }
        put_marker(out);
        i = end;
    }
    return out;
}

}  // namespace

inline std::string redact_once(std::string_view text) {
    std::string step = strip_escapes(text);
    step = strip_private_keys(step);
    step = strip_schemes(step);
    step = strip_url_passwords(step);
    step = strip_secret_values(step);
    return strip_tokens(step);
}

// The passes again until a run changes nothing.
inline std::string redact_evidence_text(std::string_view text) {
    std::string done = redact_once(text);
    if (done == text) return done;
    for (;;) {
        std::string again = redact_once(done);
        if (again == done) break;
        done = std::move(again);
    }
    return done;
}

}  // namespace tarnwick::rundiagnosis::reference
