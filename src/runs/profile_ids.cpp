/*
 * Extracts profile ids from JSON text in document order and refuses repeated ones. The ids are
 * collected by a callback during parsing, because the parsed json object sorts its keys and keeps
 * one entry per key, which would lose both the order and the duplicates. Once parsing ends, the
 * resulting value is used to check the document's shape, and the collected ids are returned only
 * if that check passes.
 */
#include "runs/profile_ids.h"
#include "core/expected.h"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"
#include "core/store.h"

namespace tarnwick::runs {

namespace {

using nlohmann::json;

// Thrown from inside the parser callback to stop the parse at once; read_ids catches it and
// returns its message.
struct Refusal {
    std::string message;
};

// Follows the parser to take the ids of the profiles object as they come.
class IdsReader {
public:
    // Returns true for each event, so the parser keeps the whole value for the shape checks that
    // follow. For {"profiles":{"a":{},"b":1}} the key b settles a, and the closing brace of the
    // profiles object settles b, giving a, b.
    bool on(json::parse_event_t event, const json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                open(event == json::parse_event_t::object_start);
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // Must come before the pop, since in_profiles looks at the innermost frame. The
                // last id has no following key to settle it.
                if (in_profiles()) settle();
                stack_.pop_back();
                break;
            case json::parse_event_t::key:
                key(parsed.get_ref<const std::string&>());
                break;
            case json::parse_event_t::value:
                // Scalars in a root array count as items too, so in [1, {}] the object is not
                // taken for the profiles object. Containers are counted in open.
                if (stack_.size() == 1 && !stack_[0].is_object) ++stack_[0].items;
                break;
        }
        return true;
    }

    std::vector<std::string> ids;
    bool profiles_seen = false;

private:
    struct Frame {
        bool is_object = false;
        std::string last_key;
        std::size_t items = 0;  // arrays: values begun so far
        bool profiles = false;  // the object of profiles by id
    };

    void open(bool is_object) {
        Frame frame;
        frame.is_object = is_object;
        // Only a container directly under the root can be the profiles object, so keys nested
        // within a profile are never taken as ids.
        if (stack_.size() == 1) {
            Frame& root = stack_[0];
            if (root.is_object) {
                frame.profiles = is_object && root.last_key == "profiles";
            } else {
                frame.profiles = is_object && root.items == 0;
                ++root.items;
            }
        }
        stack_.push_back(std::move(frame));
    }

    void key(const std::string& key) {
        Frame& frame = stack_.back();
        if (stack_.size() == 1 && key == "profiles") {
            // Refused here because the parsed object could no longer show that the key came twice.
            if (profiles_seen) throw Refusal{"duplicate field `profiles`"};
            profiles_seen = true;
        }
        if (frame.profiles) {
            settle();  // the previous id's value has been read whole
            pending_ = key;
        }
        frame.last_key = key;
    }

    // The id before this point: refused when it was taken before, else appended.
    void settle() {
        // Nothing is pending at the first key or at the end of an empty profiles object.
        if (!pending_) return;
        std::string id = std::move(*pending_);
        pending_.reset();
        if (!seen_.insert(id).second) throw Refusal{"two profiles share the id `" + id + "`"};
        ids.push_back(std::move(id));
    }

    bool in_profiles() const { return !stack_.empty() && stack_.back().profiles; }

    std::vector<Frame> stack_;
    std::optional<std::string> pending_;
    std::set<std::string> seen_;
};

Expected<Ids, std::string> read_ids(std::string_view text) {
    IdsReader reader;
    json value;
    try {
        json::parser_callback_t callback = [&reader](int, json::parse_event_t event, json& parsed) {
            return reader.on(event, parsed);
        };
        auto parsed =
            app::parse_json_bounded<json>(text, app::kStoredFileLimits, "the profiles document", callback);
        if (!parsed) {
            // Said as the engine's own reader says it.
            if (parsed.error().limit && parsed.error().limit->kind() == ErrorKind::json_too_deep)
                return std::unexpected(std::string("recursion limit exceeded"));
            return std::unexpected(std::move(parsed.error().text));
        }
        value = std::move(*parsed);
    } catch (const Refusal& refusal) {
        return std::unexpected(refusal.message);
    }
    // The shape is checked after the parse, so a repeated id is reported ahead of a wrong array
    // length, as in [{"a":1,"a":2}, 3].
    const json* profiles = nullptr;
    if (value.is_object()) {
        auto it = value.find("profiles");
        if (it == value.end()) return std::unexpected("missing field `profiles`");
        profiles = &*it;
    } else if (value.is_array()) {
        if (value.size() != 1)
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct Ids with 1 element");
        profiles = &value[0];
    } else {
        return std::unexpected(app::stored_invalid_type(value, "struct Ids"));
    }
    // With a profiles value such as 3 the reader collects no ids; this check turns that into an
    // error instead of an empty list.
    if (!profiles->is_object())
        return std::unexpected(app::stored_invalid_type(*profiles, "an object of profiles by id"));
    return Ids{std::move(reader.ids)};
}

}  // namespace

Result<Ids> ids_from_json_text(std::string_view text) {
    auto read = read_ids(text);
    if (!read) return std::unexpected(errors::record_unreadable(std::move(read).error()));
    return std::move(*read);
}

}  // namespace tarnwick::runs
