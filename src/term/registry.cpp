#include "term/registry.h"

#include "term/control.h"

namespace tarnwick::term {

Terminal::~Terminal() {
    if (pty) pty->close();
    std::lock_guard lock(images_mutex_);
    for (const auto& file : images_) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

void Terminal::keep_image(fs::path file) {
    std::lock_guard lock(images_mutex_);
    images_.push_back(std::move(file));
}

void TerminalTable::insert(std::shared_ptr<Terminal> terminal) {
    std::shared_ptr<Terminal> replaced;  // let go of outside the lock: closing it takes a while
    std::lock_guard lock(mutex_);
    auto& slot = terminals_[terminal->id];
    replaced = std::move(slot);
    slot = std::move(terminal);
}

std::shared_ptr<Terminal> TerminalTable::find(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(id);
    return it == terminals_.end() ? nullptr : it->second;
}

std::shared_ptr<Terminal> TerminalTable::remove(std::uint32_t id) {
    std::shared_ptr<Terminal> removed;
    std::lock_guard lock(mutex_);
    if (auto it = terminals_.find(id); it != terminals_.end()) {
        removed = std::move(it->second);
        terminals_.erase(it);
    }
    return removed;
}

std::vector<std::shared_ptr<Terminal>> TerminalTable::remove_if(
    const std::function<bool(const Terminal&)>& matches) {
    std::vector<std::shared_ptr<Terminal>> removed;
    std::lock_guard lock(mutex_);
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        if (matches(*it->second)) {
            removed.push_back(std::move(it->second));
            it = terminals_.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

std::vector<std::shared_ptr<Terminal>> TerminalTable::take_all() {
    std::vector<std::shared_ptr<Terminal>> all;
    std::lock_guard lock(mutex_);
    for (auto& [id, terminal] : terminals_) all.push_back(std::move(terminal));
    terminals_.clear();
    return all;
}

TerminalRegistry::~TerminalRegistry() { kill_all_terminals(*this); }

}  // namespace tarnwick::term
