/*
 * Turns an Invocation into a CommandCall and settles its reply at most once. The decoders check
 * path and channel arguments and answer a text on failure, which TRY_ARG passes to reject_text.
 * The resolve and reject methods move reply_ out before using it, so a later answer finds it null
 * and does nothing, and the destructor rejects a call whose reply is still held. release drops the
 * reply first, which keeps the destructor quiet.
 */
#include "core/command_call.h"
#include "core/expected.h"

#include "core/shared_ops.h"

namespace tarnwick::app {

Expected<AbsolutePath, std::string> ArgDecoder<AbsolutePath>::decode(const nlohmann::json& value,
                                                                     std::string_view) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "an absolute path"));
    auto path = absolute_path_of(value.get_ref<const std::string&>());
    if (!path)
        return std::unexpected("invalid value: " + describe_json(value) + ", expected an absolute path");
    return AbsolutePath{std::move(*path)};
}

// The object must hold the member __channel and nothing else: {"__channel": 7} gives channel 7
// under the label, while a second member or an id that does not decode as a 64-bit unsigned number
// is refused.
Expected<Channel, std::string> ArgDecoder<Channel>::decode(const nlohmann::json& value,
                                                           std::string_view label) {
    if (value.is_object() && value.size() == 1) {
        auto id = value.find("__channel");
        if (id != value.end()) {
            auto number = ArgDecoder<std::uint64_t>::decode(*id, label);
            if (number) return Channel(std::string(label), *number);
        }
    }
    return std::unexpected(invalid_type(value, "a channel"));
}

Expected<std::string, std::string> CommandArgs::window() const {
    if (label_.empty()) return std::unexpected(reader().fault("window", "the caller is not a window"));
    return label_;
}

// An invocation without a cancellation gets a fresh one, so cancellation() has an object to
// dereference.
CommandCall::CommandCall(Invocation&& invocation)
    : args(std::move(invocation.cmd), std::move(invocation.label), std::move(invocation.args)),
      reply_(std::move(invocation.reply)),
      cancellation_(invocation.cancellation ? std::move(invocation.cancellation)
                                            : std::make_shared<Cancellation>()) {}

CommandCall& CommandCall::operator=(CommandCall&& other) noexcept {
    if (this != &other) {
        // The call being overwritten is rejected first, while name() still reads its own command;
        // once args is replaced, the text would carry the other call's name.
        if (reply_) reply_->reject(to_wire(nlohmann::json("command " + name() + " ended without an answer")));
        args = std::move(other.args);
        reply_ = std::move(other.reply_);
        cancellation_ = std::move(other.cancellation_);
    }
    return *this;
}

CommandCall::~CommandCall() {
    if (reply_) reject_text("command " + name() + " ended without an answer");
}

void CommandCall::answer(const Result<void>& result) {
    if (result) {
        resolve_text("null");
    } else {
        reject_error(result.error());
    }
}

void CommandCall::resolve_text(std::string json_text) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->resolve(std::move(json_text));
}

void CommandCall::resolve_shared_text(std::shared_ptr<const std::string> json_text) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->resolve_shared(std::move(json_text));
}

void CommandCall::reject_error(const AppError& error) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->reject(to_wire(error.to_json()));
}

void CommandCall::reject_text(std::string_view text) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->reject(to_wire(nlohmann::json(std::string(text))));
}

void CommandCall::release() { reply_.reset(); }

}  // namespace tarnwick::app
