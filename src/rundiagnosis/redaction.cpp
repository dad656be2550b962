#include "rundiagnosis/redaction.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace tarnwick::rundiagnosis {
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

// The first two bytes a pass's matches can begin with, as pairs ("bE": b then E). Checking two
// bytes rather than one passes over most letters of plain words.
struct PairSet {
    std::array<std::uint64_t, 65536 / 64> in{};
    constexpr explicit PairSet(std::initializer_list<sv> pairs) {
        for (sv pair : pairs) {
            const unsigned index =
                static_cast<unsigned char>(pair[0]) << 8 | static_cast<unsigned char>(pair[1]);
            in[index / 64] |= std::uint64_t{1} << (index % 64);
        }
    }
    bool has(char first, char second) const {
        const unsigned index = static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
        return (in[index / 64] >> (index % 64) & 1) != 0;
    }
};

// The length of the run from `at` in which no byte can begin a match; every match is longer than
// one byte, so the last byte never begins one.
std::size_t quiet_run(sv text, std::size_t at, const ByteSet& firsts, const PairSet& starts) {
    const std::size_t last = text.size() - 1;
    const auto first = [&](std::size_t k) { return firsts.in[static_cast<unsigned char>(text[k])]; };
    std::size_t end = at;
    while (end < last) {
        // Four bytes at a time while none of them can begin a match.
        if (end + 4 <= last && !(first(end) | first(end + 1) | first(end + 2) | first(end + 3))) {
            end += 4;
            continue;
        }
        if (first(end) && starts.has(text[end], text[end + 1])) return end - at;
        ++end;
    }
    return text.size() - at;
}

// "bearer" and "authorization" in any case.
constexpr ByteSet kSchemeFirsts{"aAbB"};
constexpr PairSet kSchemeStarts{{"be", "bE", "Be", "BE", "au", "aU", "Au", "AU"}};
// "eyJ"; "github_pat_", "ghp_", "glpat-" and "sk-" in any case; "xox", "AKIA" and "AIza".
constexpr ByteSet kTokenFirsts{"egGsSxA"};
constexpr PairSet kTokenStarts{{"ey", "gi", "gI", "Gi", "GI", "gh", "gH", "Gh", "GH", "gl",
                                "gL", "Gl", "GL", "sk", "sK", "Sk", "SK", "xo", "AK", "AI"}};

// `lit` is lower case.
bool starts_ci(sv text, std::size_t at, sv lit) {
    if (text.size() - at < lit.size()) return false;
    for (std::size_t i = 0; i < lit.size(); ++i)
        if (lower(text[at + i]) != lit[i]) return false;
    return true;
}

// `lit` is lower case and begins with bytes that are no letters ("-----begin "): those are found
// as they stand first.
std::size_t find_ci(sv text, std::size_t from, sv lit) {
    std::size_t plain = 0;
    while (plain < lit.size() && !(lit[plain] >= 'a' && lit[plain] <= 'z')) ++plain;
    const sv head = lit.substr(0, plain);
    for (std::size_t at = text.find(head, from); at != sv::npos; at = text.find(head, at + 1))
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

// Appends what follows the last replacement; whether there was one.
bool finish(sv text, std::size_t copied, std::string& out) {
    if (copied == 0) return false;
    out.append(text, copied, sv::npos);
    return true;
}

// The marker's "[" after kept escapes would open a sequence on a second run: those escapes go with
// what it stood before.
void put_marker(std::string& out) {
    while (!out.empty() && out.back() == kEscape) out.pop_back();
    out += kRedacted;
}

// An escape and "[" open a sequence that ends with its final byte (64 to 126). An escape that
// another sequence's removal leaves before a "[" opens one too, so a second run finds nothing.
bool strip_escapes(sv text, std::string& out) {
    if (std::memchr(text.data(), kEscape, text.size()) == nullptr) return false;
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
    return true;
}

// A PEM private key, from its BEGIN line to the end of its END line, or to the end of the text.
bool strip_private_keys(sv text, std::string& out) {
    constexpr sv begin = "-----begin ";
    std::size_t at = find_ci(text, 0, begin);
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
    return finish(text, copied, out);
}

// "bearer" at a word boundary with its credential; and an Authorization header's Basic
// credential.
bool strip_schemes(sv text, std::string& out) {
    std::size_t i = 0, copied = 0;
    while (i < text.size()) {
        if (const std::size_t quiet = quiet_run(text, i, kSchemeFirsts, kSchemeStarts); quiet > 0) {
            i += quiet;
            continue;
        }
        const char c = lower(text[i]);
        const bool boundary = i == 0 || !is_word(text[i - 1]);
        if (c == 'b' && boundary && starts_ci(text, i, "bearer")) {
            std::size_t j = skip_space(text, i + 6);
            j = value_end(text, j, false);
            out.append(text, copied, i - copied);
            out += "Bearer ";
            put_marker(out);
            i = copied = j;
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
                        out.append(text, copied, start - copied);
                        put_marker(out);
                        i = copied = end;
                        continue;
                    }
                }
            }
        }
        ++i;
    }
    return finish(text, copied, out);
}

// The user information of a URL that holds a password: "://" [REDACTED] "@".
bool strip_url_passwords(sv text, std::string& out) {
    std::size_t scheme = text.find("://");
    std::size_t i = 0, copied = 0;
    while (scheme != sv::npos) {
        const std::size_t start = scheme + 3;
        std::size_t m = start;
        bool colon = false;
        while (m < text.size() && text[m] != '@' && text[m] != '/' && !is_space(text[m])) {
            colon = colon || text[m] == ':';
            ++m;
        }
        if (m < text.size() && text[m] == '@' && colon) {
            out.append(text, copied, start - copied);
            put_marker(out);
            out.push_back('@');
            i = copied = m + 1;
        } else {
            i = start;
        }
        scheme = text.find("://", i);
    }
    return finish(text, copied, out);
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
constexpr ByteSet kAssignments{":="};

// Where the next ":" or "=" from `at` is, or the text's size.
std::size_t next_assignment(sv text, std::size_t at) {
    const auto in = [&](std::size_t k) { return kAssignments.in[static_cast<unsigned char>(text[k])]; };
    while (at + 4 <= text.size() && !(in(at) | in(at + 1) | in(at + 2) | in(at + 3))) at += 4;
    while (at < text.size() && !in(at)) ++at;
    return at;
}

// A secret setting's value after ":" or "=", quoted or not. Each ":" or "=" is looked at from its
// name backwards: the name, an optional '"', white space. Values end before any name can begin, so
// names found this way are the ones a word-by-word reading finds.
bool strip_secret_values(sv text, std::string& out) {
    std::size_t i = 0, copied = 0;
    for (std::size_t at = next_assignment(text, 0); at < text.size(); at = next_assignment(text, at + 1)) {
        std::size_t k = at;
        while (k > i && is_space(text[k - 1])) --k;
        if (k > i && text[k - 1] == '"') --k;
        const std::size_t name_end = k;
        while (k > i && is_word(text[k - 1])) --k;
        // A name that began before `i` lies in a replaced value.
        if (name_end - k < 5 || (k == i && k > 0 && is_word(text[k - 1])) ||
            !names_a_secret(text.substr(k, name_end - k)))
            continue;
        const std::size_t j = skip_space(text, at + 1);
        const bool quoted = j < text.size() && text[j] == '"';
        const std::size_t start = quoted ? j + 1 : j;
        const std::size_t stop = value_end(text, start, quoted);
        if (stop == start) continue;
        out.append(text, copied, start - copied);
        put_marker(out);
        i = copied = stop;
        at = stop - 1;
    }
    return finish(text, copied, out);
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

bool strip_tokens(sv text, std::string& out) {
    std::size_t i = 0, copied = 0;
    while (i < text.size()) {
        if (const std::size_t quiet = quiet_run(text, i, kTokenFirsts, kTokenStarts); quiet > 0) {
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
            ++i;
            continue;
        }
        out.append(text, copied, i - copied);
        put_marker(out);
        i = copied = end;
    }
    return finish(text, copied, out);
}

// Each pass reads the previous one's text and writes into the other of two buffers, and only when
// it has something to replace; between replacements it copies nothing byte by byte.
std::string redact_once(std::string_view text) {
    std::string current, next;
    sv step = text;
    bool changed = false;
    for (const auto pass : {strip_escapes, strip_private_keys, strip_schemes, strip_url_passwords,
                            strip_secret_values, strip_tokens}) {
        next.clear();
        // Room for the text and some markers longer than what they replace, so appending rarely
        // moves the buffer.
        next.reserve(step.size() + step.size() / 8 + 64);
        if (!pass(step, next)) continue;
        current.swap(next);
        step = current;
        changed = true;
    }
    return changed ? std::move(current) : std::string(text);
}

// Whether a pass that a later one can open finds more in a run's answer: a BEGIN line's closing
// "-----", or the "/" that ended a URL's user part before its "@", may have been inside a secret's
// value that the run replaced.
bool opened_by_later_passes(const std::string& done) {
    std::string out;
    for (const auto pass : {strip_private_keys, strip_url_passwords}) {
        out.clear();
        out.reserve(done.size() + 64);
        if (pass(done, out) && out != done) return true;
    }
    return false;
}

// How many more runs an answer can need: each either replaces a key's lines by the shorter marker
// or a URL's user part holding a ":" by one without, so no more runs than BEGIN lines and URLs.
std::size_t run_bound(sv text) {
    std::size_t count = 1;
    for (std::size_t at = find_ci(text, 0, "-----begin "); at != sv::npos;
         at = find_ci(text, at + 1, "-----begin "))
        ++count;
    for (std::size_t at = text.find("://"); at != sv::npos; at = text.find("://", at + 1)) ++count;
    return count;
}

}  // namespace

// A run's answer that such a pass would change goes through the passes again until it would not,
// so a second redaction never finds more (a key's removal can open the next BEGIN line, so a text
// can take a run per key); other answers (a URL's password already replaced, plain text) take a
// single run.
std::string redact_evidence_text(std::string_view text) {
    std::string done = redact_once(text);
    if (done == text || !opened_by_later_passes(done)) return done;
    for (std::size_t round = 0, bound = run_bound(done); round < bound; ++round) {
        done = redact_once(done);
        if (!opened_by_later_passes(done)) break;
    }
    return done;
}

}  // namespace tarnwick::rundiagnosis
