/*
 * Supplies the output that dump_json_bounded hands to nlohmann's serializer, which throws once the
 * text would pass its limit, and the helpers that word a JsonFault.
 */
#include "core/json_limits.h"

namespace tarnwick::app {

namespace {

class CappedText final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    CappedText(std::string& out, std::size_t max_bytes) : out_(out), max_bytes_(max_bytes) {}

    void write_character(char c) override {
        if (out_.size() >= max_bytes_) throw detail::JsonTextTooLarge{};
        out_.push_back(c);
    }
    void write_characters(const char* s, std::size_t length) override {
        // Both writers keep the size within the limit, so with a text that starts empty the
        // subtraction cannot wrap.
        if (length > max_bytes_ - out_.size()) throw detail::JsonTextTooLarge{};
        out_.append(s, length);
    }

private:
    std::string& out_;
    std::size_t max_bytes_;
};

}  // namespace

std::string json_error_text(std::string_view what) {
    if (what.starts_with('[')) {
        // Without a closing "] " the text stays whole.
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

JsonFault json_limit_fault(AppError error) {
    // Taken before the error is moved from.
    std::string text = error.message();
    return JsonFault{std::move(error), std::move(text)};
}

namespace detail {

std::shared_ptr<nlohmann::detail::output_adapter_protocol<char>> capped_text_output(std::string& out,
                                                                                    std::size_t max_bytes) {
    return std::make_shared<CappedText>(out, max_bytes);
}

}  // namespace detail

}  // namespace tarnwick::app
