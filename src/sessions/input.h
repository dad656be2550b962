// What is typed into an agent for someone (the user's message, an order, a delivery) as the session's
// one writer takes it, and what the writer keeps per thread between sends: the paste it wrote whose
// Enter never followed, and the user's message it held while the agent started. Both outlive a
// session, so a restart finds them; only the paste is forgotten when the agent is replaced.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/request_history.h"

namespace tarnwick::sessions {

struct SubmittedPrompt {
    std::string text;  // via is always "user"
};
struct RequestDeclaration {
    std::string text;
    Via via = Via::user;
};

// A paste written earlier and not submitted, when it is sent again: its Enter alone, or all of it
// again (the user saw the agent's input line empty).
enum class Again : std::uint8_t { none = 0, enter = 1, whole = 2 };

struct SendRequest {
    // As typed: a bracketed paste or one plain line, without the Enter.
    std::string bytes;
    // Go with the Enter's write, so history and reports record a submitted text.
    std::optional<SubmittedPrompt> prompt;
    std::optional<RequestDeclaration> request;
    // The program's own typing: it is not the user's first input and wakes no user-acted hook.
    bool automatic = false;
    // The user's message: held while the agent starts, it is kept with the thread.
    bool keep_when_held = false;
    Again again = Again::none;
};

enum class HeldCause : std::uint8_t { starting = 0, question = 1 };
std::string_view held_cause_word(HeldCause cause);

struct SendAnswer {
    enum class Outcome : std::uint8_t {
        submitted = 0,
        held = 1,
        // The paste is written but the agent did not read it in time: no Enter followed.
        unread = 2,
        // An earlier paste stands unsubmitted and the program cannot tell what the agent's input
        // line holds now: nothing was written, the user decides.
        unsure = 3,
    };
    Outcome outcome = Outcome::submitted;
    std::optional<HeldCause> cause;  // held
    // The start-up gate ended on its deadline without recognising the agent's prompt.
    bool unrecognised = false;
};
std::string_view send_outcome_word(SendAnswer::Outcome outcome);

class InputLedger {
public:
    struct Unsubmitted {
        std::string bytes;
        // The user typed into the terminal since: the line may hold anything.
        bool typed_since = false;
    };
    struct Held {
        SendRequest request;
        HeldCause cause = HeldCause::starting;
    };

    // One send at a time into a thread's session.
    std::shared_ptr<std::mutex> lane(std::string_view id);

    std::optional<Unsubmitted> unsubmitted(std::string_view id);
    void set_unsubmitted(std::string_view id, std::string bytes);
    void clear_unsubmitted(std::string_view id);
    void user_typed(std::string_view id);

    // A newer held message replaces the older one.
    void hold(std::string_view id, SendRequest request, HeldCause cause);
    std::optional<Held> take_held(std::string_view id);
    void drop_held(std::string_view id);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> lanes_;
    std::map<std::string, Unsubmitted, std::less<>> unsubmitted_;
    std::map<std::string, Held, std::less<>> held_;
};

}  // namespace tarnwick::sessions
