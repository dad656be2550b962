// The reference a keystroke's syntax command is held to: the runtime's incremental reparse of the
// same text after the same one-space insertion, the old tree edited and handed to the parser, as an
// editor that keeps its tree pays for a key.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "measure.h"
#include "syntax/runtime.h"

namespace tarnwick::bench {

class IncrementalParse {
public:
    IncrementalParse(const TSLanguage* language, std::string text) : text_(std::move(text)) {
        auto parser = editor::syntax::parser_for(language);
        if (!parser) throw std::runtime_error("the grammar is refused");
        parser_ = std::move(*parser);
        tree_ = editor::syntax::parse_text(*parser_, text_);
    }

    // One space inserted at `byte`, the start of line `row`; the edit and the reparse, in ms.
    double type_space(std::size_t byte, std::uint32_t row) {
        text_.insert(byte, 1, ' ');
        const auto at = static_cast<std::uint32_t>(byte);
        const TSInputEdit edit{at, at, at + 1, {row, 0}, {row, 0}, {row, 1}};
        return time_ms([&] {
            ts_tree_edit(tree_.get(), &edit);
            tree_ = editor::syntax::parse_text(*parser_, text_, tree_.get());
        });
    }

    std::string_view text() const { return text_; }

private:
    std::string text_;
    editor::syntax::Parser parser_;
    editor::syntax::Tree tree_;
};

}  // namespace tarnwick::bench
