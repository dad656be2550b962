// The coordination server's initiative calls: the listing one page at a time, the read of one, its
// creation, update and archiving. Unlike the other operations these keep the server's whole problem
// document when it refuses, for the caller to tell a stale edition from a conflict. None sends an
// idempotency key and nothing here retries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "stellwort/bodies.h"
#include "stellwort/records.h"
#include "stellwort/transport.h"

namespace tarnwick::stellwort {

inline constexpr std::size_t kInitiativePageSize = 200;

// A 2xx answer whose body read as the record.
template <class R>
struct InitiativeAnswered {
    R record;
    std::uint16_t status = 0;
};
// Any other status (with its problem document when the body is one), or a 2xx answer whose body is
// not the record (then without a problem).
struct InitiativeRefused {
    std::uint16_t status = 0;
    std::optional<Problem> problem;
};
// No answer came: the transport's message.
struct InitiativeFailed {
    std::string text;
};

template <class R>
using InitiativeAnswer = std::variant<InitiativeAnswered<R>, InitiativeRefused, InitiativeFailed>;

// GET /initiatives?includeArchived=false&limit=200[&cursor=<encoded>].
InitiativeAnswer<InitiativePage> list_initiatives_page(const StellwortTransport& transport,
                                                       const std::optional<std::string>& cursor);
// GET /initiatives/{initiativeId}.
InitiativeAnswer<Initiative> get_initiative(const StellwortTransport& transport, std::string_view id);
// POST /initiatives.
InitiativeAnswer<Initiative> create_initiative(const StellwortTransport& transport,
                                               const InitiativeCreateRequest& initiative);
// PUT /initiatives/{initiativeId}.
InitiativeAnswer<Initiative> update_initiative(const StellwortTransport& transport, std::string_view id,
                                               const InitiativeUpdateRequest& change);
// POST /initiatives/{initiativeId}/archive with {"edition":n}.
InitiativeAnswer<Initiative> archive_initiative(const StellwortTransport& transport, std::string_view id,
                                                std::int64_t edition);

}  // namespace tarnwick::stellwort
