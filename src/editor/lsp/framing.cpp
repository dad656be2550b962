/*
 * Cuts a byte stream into length-prefixed JSON messages, and writes such frames. feed collects
 * header lines for take_line until a blank line opens a body, then gathers the announced bytes for
 * parse_body, which parses them and puts the reader back to headers. in_body_, length_ and the two
 * buffers carry the state between calls, so a frame may arrive in pieces of whatever size. finish
 * is for the end of the stream, once feed has taken all the input.
 */
#include "editor/lsp/framing.h"

#include <algorithm>
#include <charconv>

#include "core/utf8.h"
#include "editor/lsp/json_parse.h"

namespace tarnwick::editor::lsp {

namespace {

// What a body gets before its bytes arrive: most messages fit, and a false length costs no more.
constexpr std::uint64_t kBodyReserve = 1u << 20;

bool is_length_name(std::string_view name) {
    constexpr std::string_view expected = "content-length";
    if (name.size() != expected.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != expected[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    value = app::trim_unicode_space(value);
    // from_chars takes no leading plus, so one is dropped here: "+12" gives 12, while "++12" and
    // "-12" fail the digit test below.
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // 18446744073709551616, one past the 64-bit maximum, ends here as out of range instead of
    // wrapping.
    if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return n;
}

std::optional<FrameEvent> FrameReader::take_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) {
        if (!length_) return std::nullopt;  // a block without a length is dropped
        if (*length_ > kMaxBodyBytes)
            return errors::lsp_message_unreadable("a message of " + std::to_string(*length_) + " bytes");
        in_body_ = true;
        body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length_, kBodyReserve)));
        // A length of 0 brings no body byte, so feed would not finish this frame until later input
        // came; it is parsed now.
        if (*length_ == 0) return parse_body();
        return std::nullopt;
    }
    // Invalid UTF-8 only ever makes a line that is not the length header: the name is compared
    // as ASCII and the value must be digits.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // A repeated header replaces the earlier length, and an unreadable value clears it.
    if (is_length_name(line.substr(0, colon))) length_ = parse_content_length(line.substr(colon + 1));
    return std::nullopt;
}

FrameEvent FrameReader::parse_body() {
    auto parsed = parse_message_body(body_);
    in_body_ = false;
    length_.reset();
    // Swapping with a fresh string gives the memory back; clear() would normally keep the capacity
    // of a large body.
    std::string().swap(body_);
    if (!parsed) return std::move(parsed).error();
    return FrameMessage{std::move(*parsed)};
}

std::optional<FrameEvent> FrameReader::feed(std::string_view& input) {
    while (!input.empty()) {
        if (in_body_) {
            std::size_t want = static_cast<std::size_t>(*length_) - body_.size();
            std::size_t take = std::min(want, input.size());
            body_.append(input.substr(0, take));
            input.remove_prefix(take);
            if (body_.size() == *length_) return parse_body();
            continue;
        }
        std::size_t lf = input.find('\n');
        std::size_t take = lf == std::string_view::npos ? input.size() : lf + 1;
        // The LF is not counted, but a CR is. The check comes before the append, so an endless
        // line cannot make line_ grow past the cap.
        std::size_t line_bytes = line_.size() + (lf == std::string_view::npos ? take : lf);
        if (line_bytes > kMaxHeaderLine)
            return errors::lsp_message_unreadable("a header line longer than " +
                                                  std::to_string(kMaxHeaderLine) + " bytes");
        line_.append(input.substr(0, take));
        input.remove_prefix(take);
        if (lf == std::string_view::npos) break;
        std::string line = std::move(line_);
        line_.clear();
        if (auto event = take_line(line)) return event;
    }
    return std::nullopt;
}

FrameEvent FrameReader::finish() {
    if (in_body_) return errors::lsp_message_unreadable("early eof");
    if (!line_.empty()) {
        // The last bytes before the end form a line of their own; the next read finds the end.
        std::string line = std::move(line_);
        line_.clear();
        if (auto event = take_line(line)) return std::move(*event);
        // A lone CR after a length header counts as the blank line and opens a body that can no
        // longer arrive.
        if (in_body_) return errors::lsp_message_unreadable("early eof");
    }
    return FrameEnd{};
}

Result<nlohmann::json> parse_message_body(std::string_view body) {
    return parse_json_text(body, kMaxMessageDepth);
}

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string frame_bytes(const nlohmann::json& value) {
    std::string body = compact_json(value);
    // The length is in bytes, not characters, and is taken after invalid UTF-8 was replaced:
    // {"a":1} gives 7.
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    return frame;
}

}  // namespace tarnwick::editor::lsp
