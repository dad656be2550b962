// The base protocol's frames: "Content-Length" headers, a blank line, then exactly that many bytes
// of one JSON text. The reader is fed bytes as they come; it holds at most one header line
// (capped) and the body read so far, which past its first MiB grows with what arrives, never with
// what is announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::editor::lsp {

// Bodies above this are refused before one byte of them is kept.
inline constexpr std::uint64_t kMaxBodyBytes = 268'435'456;
// A header line longer than this is refused: no header we read is anywhere near it.
inline constexpr std::size_t kMaxHeaderLine = 8192;
// Nesting allowed in a message (a selection range's parents nest deep, nothing goes near this).
inline constexpr std::size_t kMaxMessageDepth = 1024;

struct FrameMessage {
    nlohmann::json value;
};
struct FrameEnd {};  // the stream ended between frames or inside a header block
// A fault of the stream: lspMessageUnreadable or lspMessageTooDeep, its message the reason.
using FrameEvent = std::variant<FrameMessage, FrameEnd, AppError>;

// One "Content-Length" value: an optional '+', then digits, within 64 bits; white space around it
// is not part of it.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

class FrameReader {
public:
    // Takes bytes from the front of `input` until a frame is complete or a fault is found; the
    // rest stays in `input` for the next call. None: more bytes are needed.
    std::optional<FrameEvent> feed(std::string_view& input);
    // The stream ended: what the bytes held so far amount to.
    FrameEvent finish();

private:
    std::optional<FrameEvent> take_line(std::string_view line);
    FrameEvent parse_body();

    std::string line_;
    bool in_body_ = false;
    std::optional<std::uint64_t> length_;
    std::string body_;
};

// Parses one body; refuses nesting past kMaxMessageDepth.
Result<nlohmann::json> parse_message_body(std::string_view body);

// The frame of one value: "Content-Length: <n>\r\n\r\n" and the compact JSON text (members in
// name order, non-ASCII as UTF-8, invalid UTF-8 replaced).
std::string frame_bytes(const nlohmann::json& value);
std::string compact_json(const nlohmann::json& value);

}  // namespace tarnwick::editor::lsp
