// A coordination server's initiatives, served over loopback HTTPS: pages of the unarchived ones,
// each initiative by id, updates and archiving under its edition, creation by the id the client
// chose (201 when new, 200 for an id it holds). Every request is kept; answers can be scripted
// ahead of the stand-in's own.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_https.h"

namespace tarnwick::stellwort::initiatives::peer {

using nlohmann::json;

// One request as it arrived; target still holds the query, which the routing in answer doesn't
// look at.
struct Seen {
    std::string method, target, authorization, body;
};

// An empty body sends the status alone, without a content type.
struct Scripted {
    int status = 200;
    std::string body;
};

// A problem document of the given type URI.
inline std::string problem_body(std::string type, json extra = json::object()) {
    json out{{"type", std::move(type)}, {"title", "refused"}, {"status", 409}, {"correlationId", "c-1"}};
    // Members of extra replace those of the same name, so a caller can change the status as well
    // as add keys.
    out.update(extra);
    return out.dump();
}

// A complete initiative at edition 1, unarchived. extra replaces members by name, so a test states
// only what matters to it, such as {"state", "done"}.
inline json initiative_json(const std::string& id, const std::string& title, json extra = json::object()) {
    json out{{"id", id},
             {"title", title},
             {"description", "about " + title},
             {"state", "pending"},
             {"priority", nullptr},
             {"project", nullptr},
             {"archived", false},
             {"edition", 1},
             {"createdAt", "2026-01-01T00:00:00Z"},
             {"createdBy", "ann"},
             {"updatedAt", "2026-01-02T00:00:00Z"},
             {"updatedBy", "bob"}};
    out.update(extra);
    return out;
}

// Tests call the public methods while the HTTPS side calls answer, so both take mutex_. The
// getters hand out copies, which stay usable after the lock is gone.
class InitiativeServer {
public:
    // The handler keeps this, so the object must stay where it is. https_ is declared last and
    // therefore starts with the other members already built.
    InitiativeServer()
        : https_([this](const httplib::Request& request, httplib::Response& response) {
              answer(request, response);
          }) {}

    std::string url() const { return https_.url(); }
    void stop() { https_.stop(); }

    void put(json initiative) {
        std::lock_guard guard(mutex_);
        // Copied out before the move below empties initiative.
        const std::string id = initiative["id"];
        // Putting a held id again replaces its content but keeps its place in the listing; a
        // second entry would list it twice.
        if (!held_.contains(id)) order_.push_back(id);
        held_[id] = std::move(initiative);
    }
    std::optional<json> held(const std::string& id) {
        std::lock_guard guard(mutex_);
        auto it = held_.find(id);
        return it == held_.end() ? std::nullopt : std::optional<json>(it->second);
    }
    // The next requests are answered so, in turn, before the stand-in answers again.
    void script(std::vector<Scripted> answers) {
        std::lock_guard guard(mutex_);
        // Replaces answers still waiting from an earlier call instead of adding to them.
        scripted_.assign(answers.begin(), answers.end());
    }
    // The page that carries the first page's cursor again (0: none does).
    void repeat_first_cursor_on_page(int page) {
        std::lock_guard guard(mutex_);
        repeat_on_page_ = page;
    }
    // The next creation is kept and its answer lost on the way: the connection ends before it.
    void lose_next_creation_answer() {
        std::lock_guard guard(mutex_);
        lose_creation_ = true;
    }
    std::vector<Seen> seen() {
        std::lock_guard guard(mutex_);
        return seen_;
    }
    void forget_seen() {
        std::lock_guard guard(mutex_);
        seen_.clear();
    }

private:
    static constexpr std::size_t kPage = 200;

    void reply(httplib::Response& response, int status, const json& body) {
        response.status = status;
        response.set_content(body.dump(), "application/json");
    }

    // Holds the lock for the whole request, and list and create rely on that. They must not call
    // put, held or the other public methods: the mutex isn't recursive.
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(mutex_);
        // Recorded before routing, so scripted and refused requests are seen as well.
        seen_.push_back(
            {request.method, request.target, request.get_header_value("Authorization"), request.body});
        if (!scripted_.empty()) {
            // Copied, because pop_front destroys the element.
            const Scripted next = scripted_.front();
            scripted_.pop_front();
            response.status = next.status;
            if (!next.body.empty()) response.set_content(next.body, "application/json");
            return;
        }
        const std::string path = request.path;
        if (request.method == "GET" && path == "/initiatives") return list(request, response);
        if (request.method == "POST" && path == "/initiatives") return create(request, response);
        const std::string prefix = "/initiatives/";
        if (!path.starts_with(prefix)) return reply(response, 404, json::parse(problem_body("not-found")));
        std::string id = path.substr(prefix.size());
        const bool archiving = id.ends_with("/archive");
        // 8 is the length of "/archive": "i1/archive" becomes "i1".
        if (archiving) id.resize(id.size() - 8);
        const auto it = held_.find(id);
        if (it == held_.end())
            return reply(response, 404, json::parse(problem_body("https://s/p/not-found")));
        // A reference into the map, so the changes below are the stored ones.
        json& held = it->second;
        // Answered before the body is parsed, as a GET has none.
        if (request.method == "GET") return reply(response, 200, held);
        const json change = json::parse(request.body);
        // Checked before the edition, so a change to an archived initiative is told so even if its
        // edition is out of date too.
        if (held["archived"] == true)
            return reply(response, 409, json::parse(problem_body("https://s/p/archived")));
        if (change["edition"] != held["edition"])
            return reply(response, 409,
                         json::parse(problem_body("https://s/p/stale-edition",
                                                  {{"currentEdition", held["edition"]}})));
        if (archiving) {
            held["archived"] = true;
        } else {
            // change is const, and operator[] then can't add a missing key: an update has to name
            // all five, null included.
            for (const char* key : {"title", "description", "state", "priority", "project"})
                held[key] = change[key];
        }
        // Archiving raises the edition too, so one change made at edition 1 leaves 2, and a second
        // one still naming 1 is stale.
        held["edition"] = held["edition"].get<int>() + 1;
        reply(response, 200, held);
    }

    // Pages are cut from the unarchived initiatives as they are now, in the order they were first
    // put. Archiving one between two requests moves the later ones up by a place.
    void list(const httplib::Request& request, httplib::Response& response) {
        std::vector<std::string> shown;
        for (const auto& id : order_)
            if (held_[id]["archived"] == false) shown.push_back(id);
        // A cursor is a fixed prefix and the index to go on from: "a+/=200" is read after its =
        // and gives 200. Without one the list starts at 0.
        const std::string cursor = request.has_param("cursor") ? request.get_param_value("cursor") : "";
        // Cursors hold the characters a query must encode.
        const std::size_t from = cursor.empty() ? 0 : std::stoul(cursor.substr(cursor.find('=') + 1));
        json items = json::array();
        for (std::size_t i = from; i < shown.size() && i < from + kPage; ++i) {
            // A copy, so dropping the description leaves the stored initiative whole; a client
            // gets the description by asking for the id.
            json item = held_[shown[i]];
            item.erase("description");
            items.push_back(std::move(item));
        }
        json page{{"items", items}};
        // From index 200 this is page 2. With 450 shown, page 1 points to 200, page 2 to 400 and
        // page 3 carries no cursor. Set to repeat on page 2, that page points to 200 again, which
        // is itself, so a client that just follows cursors would go round forever.
        const int number = static_cast<int>(from / kPage) + 1;
        if (repeat_on_page_ == number) {
            page["nextCursor"] = "a+/=" + std::to_string(kPage);
        } else if (from + kPage < shown.size()) {
            page["nextCursor"] = "a+/=" + std::to_string(from + kPage);
        }
        reply(response, 200, page);
    }

    // A known id leaves the held initiative untouched and ignores the rest of the draft; that is
    // what makes a repeated creation harmless.
    void create(const httplib::Request& request, httplib::Response& response) {
        json draft = json::parse(request.body);
        const std::string id = draft["id"];
        const bool known = held_.contains(id);
        if (!known) {
            // Supplies what a draft doesn't carry, such as the edition and the timestamps; the
            // loop then takes the five editable fields from the draft. draft isn't const, so a
            // field it leaves out is read as null and replaces the default.
            json made = initiative_json(id, draft["title"]);
            for (const char* key : {"title", "description", "state", "priority", "project"})
                made[key] = draft[key];
            order_.push_back(id);
            held_[id] = made;
        }
        // Comes after the storing, so the next try finds the id. The flag is cleared first and
        // costs one answer only; a provider that returns false breaks the transfer off.
        if (lose_creation_) {
            lose_creation_ = false;
            response.set_content_provider("application/json",
                                          [](std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        reply(response, known ? 200 : 201, held_[id]);
    }

    // Guards the members from here down to lose_creation_.
    std::mutex mutex_;
    std::map<std::string, json> held_;
    // The map sorts by id, so the listing order is kept apart; both must hold the same ids.
    std::vector<std::string> order_;
    std::deque<Scripted> scripted_;
    std::vector<Seen> seen_;
    int repeat_on_page_ = 0;
    bool lose_creation_ = false;
    tarnwick::testing::LoopbackHttps https_;  // last: it stops answering before the rest goes
};

}  // namespace tarnwick::stellwort::initiatives::peer
