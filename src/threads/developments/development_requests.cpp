/*
 * Turns JSON values into typed request records, or into an argument_invalid refusal. Each record
 * reader holds a static table of RequestField rows and hands it to read_request_record, which
 * walks the value, lets the row of a member store it, and then looks for required fields that did
 * not come. Role and branch choices inside a launch or a list reach their readers through
 * ArgDecoder, so those two tables serve both uses. The last two functions work the other way: one
 * passes a create request on to the store's operation, the other writes the answer of a wrap as
 * text.
 */
#include "threads/developments/development_requests.h"
#include "core/expected.h"

#include <array>
#include <bitset>

namespace tarnwick::threads {
namespace {

using nlohmann::json;
using RequestTaken = Expected<void, std::string>;

// One field of a request record: its key, whether it is required, and how its value is taken in.
template <class Record>
struct RequestField {
    // Matches a member of the object form and is quoted in the missing-field text.
    std::string_view key;
    bool required;
    // A plain function pointer: rows can use only lambdas without captures, which lets the tables
    // be constexpr.
    RequestTaken (*take)(const json& value, Record& record);
};

// A value of the field's type; an optional field reads null as absent.
template <class T>
RequestTaken request_value_into(const json& value, T& out) {
    // The destination is written only after a successful decode, so a refused value leaves the
    // field as it was.
    auto read = app::decode_arg<T>(value, {});
    if (!read) return std::unexpected(std::move(read).error());
    out = std::move(*read);
    return {};
}

// Every position of the array form must be there: null stands for an absent optional field.
template <class Record, std::size_t N>
Expected<Record, std::string> read_request_record(const json& value, std::string_view name,
                                                  const std::array<RequestField<Record>, N>& fields,
                                                  bool overlong_fewer_elements = false) {
    // The keys keep the table's order, so the index the reader passes back picks the matching row
    // of fields.
    std::array<std::string_view, N> keys{};
    for (std::size_t i = 0; i < N; ++i) keys[i] = fields[i].key;
    const app::RecordReader reader(value, app::RecordWords::fault_alone);
    Record record{};
    // Presence is tracked apart from the values, since a required string that was sent empty must
    // not count as missing.
    std::bitset<N> seen;
    auto done = reader.each(
        {.record = name,
         .names = keys,
         .array_form = true,
         .shortest_array = N,
         .overlong_fewer_elements = overlong_fewer_elements},
        [&](std::size_t index, const json& member, const app::RecordPlace&) -> RequestTaken {
            seen.set(index);
            return fields[index].take(member, record);
        },
        [](const std::string&, const json&) {});
    if (!done) return std::unexpected(std::move(done).error());
    // The first gap in table order is the one reported. For a DevelopmentCreate object with only
    // projectId and description, bits 0 and 2 are set, so the answer is "missing field `name`". An
    // optional field that did not come keeps its empty default.
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].required && !seen.test(i))
            return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
    return record;
}

// A refusal as the request's failure.
template <class T>
Result<T> refused(Expected<T, std::string> read) {
    if (!read) return std::unexpected(errors::argument_invalid(std::move(read).error()));
    return std::move(*read);
}

}  // namespace

Result<DevelopmentCreate> read_development_create(const json& value) {
    using R = DevelopmentCreate;
    // Row order is the array form's order, so moving a row changes what callers must send: ["p",
    // "n", "d", null, 7] gives no artifact and task 7. The array size must match the number of
    // rows, because a larger size would add rows with an empty key and a null take.
    static constexpr std::array<RequestField<R>, 5> fields{{
        {"projectId", true, [](const json& v, R& r) { return request_value_into(v, r.project_id); }},
        {"name", true, [](const json& v, R& r) { return request_value_into(v, r.name); }},
        {"description", true, [](const json& v, R& r) { return request_value_into(v, r.description); }},
        {"artifact", false, [](const json& v, R& r) { return request_value_into(v, r.artifact); }},
        {"task", false, [](const json& v, R& r) { return request_value_into(v, r.task); }},
    }};
    return refused(read_request_record(value, "DevelopmentCreate", fields));
}

Result<DevelopmentLaunch> read_development_launch(const json& value) {
    using R = DevelopmentLaunch;
    // The elements of roles and branches are decoded by read_role_choice and read_launch_branch,
    // through the ArgDecoder specialisations in the header. In the array form all eleven positions
    // are needed, with null for each optional field left out.
    static constexpr std::array<RequestField<R>, 11> fields{{
        {"projectId", true, [](const json& v, R& r) { return request_value_into(v, r.project_id); }},
        {"developmentId", true, [](const json& v, R& r) { return request_value_into(v, r.development_id); }},
        {"governanceRoot", true,
         [](const json& v, R& r) { return request_value_into(v, r.governance_root); }},
        {"roleSetId", true, [](const json& v, R& r) { return request_value_into(v, r.role_set_id); }},
        {"requirement", true, [](const json& v, R& r) { return request_value_into(v, r.requirement); }},
        {"roles", true, [](const json& v, R& r) { return request_value_into(v, r.roles); }},
        {"repositories", false, [](const json& v, R& r) { return request_value_into(v, r.repositories); }},
        {"specLevel", false, [](const json& v, R& r) { return request_value_into(v, r.spec_level); }},
        {"reviewRounds", false, [](const json& v, R& r) { return request_value_into(v, r.review_rounds); }},
        {"task", false, [](const json& v, R& r) { return request_value_into(v, r.task); }},
        {"branches", false, [](const json& v, R& r) { return request_value_into(v, r.branches); }},
    }};
    return refused(read_request_record(value, "DevelopmentLaunch", fields));
}

Result<RoleChoice> read_role_choice(const json& value) {
    using R = RoleChoice;
    // Also the shape of each element of a launch's roles, so a changed key or order here changes
    // what a launch accepts.
    static constexpr std::array<RequestField<R>, 2> fields{{
        {"role", true, [](const json& v, R& r) { return request_value_into(v, r.role); }},
        {"agentProfileId", true,
         [](const json& v, R& r) { return request_value_into(v, r.agent_profile_id); }},
    }};
    return refused(read_request_record(value, "RoleChoice", fields));
}

Result<LaunchBranch> read_launch_branch(const json& value) {
    using R = LaunchBranch;
    static constexpr std::array<RequestField<R>, 2> fields{{
        {"repository", true, [](const json& v, R& r) { return request_value_into(v, r.repository); }},
        {"branch", true, [](const json& v, R& r) { return request_value_into(v, r.branch); }},
    }};
    return refused(read_request_record(value, "LaunchBranch", fields));
}

Result<std::vector<RoleChoice>> read_role_choices(const json& value) {
    // The vector decoder takes its elements through ArgDecoder<RoleChoice>, which leads back to
    // read_role_choice; an element may thus be an object or a two-value array.
    return refused(app::ArgDecoder<std::vector<RoleChoice>>::decode(value, {}));
}

Result<std::vector<LaunchBranch>> read_launch_branches(const json& value) {
    return refused(app::ArgDecoder<std::vector<LaunchBranch>>::decode(value, {}));
}

Result<LaunchSetsRequest> read_launch_sets(const json& value) {
    using R = LaunchSetsRequest;
    static constexpr std::array<RequestField<R>, 1> fields{{
        {"projectId", true, [](const json& v, R& r) { return request_value_into(v, r.project_id); }},
    }};
    return refused(read_request_record(value, "LaunchSets", fields));
}

// The phone's records word a longer array as the serde reader of the phone's calls does.
Result<LaunchProfileChoices> read_launch_profile_choices(const json& value) {
    using R = LaunchProfileChoices;
    static constexpr std::array<RequestField<R>, 1> fields{{
        {"roles", true, [](const json& v, R& r) { return request_value_into(v, r.roles); }},
    }};
    // The last argument selects the "fewer elements" wording for an array that is too long; the
    // other checks stay the same.
    return refused(read_request_record(value, "LaunchProfileChoices", fields, true));
}

Result<LanguageLoad> read_language_load(const json& value) {
    using R = LanguageLoad;
    static constexpr std::array<RequestField<R>, 1> fields{{
        {"id", true, [](const json& v, R& r) { return request_value_into(v, r.id); }},
    }};
    return refused(read_request_record(value, "LanguageLoad", fields, true));
}

// The key check runs before any value is read, so an unknown key is reported even when a known one
// holds a bad value. An array has no keys and goes straight to the reader.
Result<CallerInstructions> read_caller_instructions(const json& value) {
    using R = CallerInstructions;
    static constexpr std::array<RequestField<R>, 2> fields{{
        {"developer", false, [](const json& v, R& r) { return request_value_into(v, r.developer); }},
        {"reviewer", false, [](const json& v, R& r) { return request_value_into(v, r.reviewer); }},
    }};
    // This record names every key it takes: another one is refused rather than skipped.
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            if (it.key() != "developer" && it.key() != "reviewer")
                return std::unexpected(errors::argument_invalid("unknown field `" + it.key() +
                                                                "`, expected `developer` or `reviewer`"));
    // Neither field is required, so an empty object is accepted and leaves both unset.
    return refused(read_request_record(value, "CallerInstructions", fields));
}

NewDevelopment to_new_development(DevelopmentCreate request) {
    // The values are matched by position, and the first three are all strings: reordering the
    // members of NewDevelopment would still compile but mix them up.
    return {std::move(request.project_id), std::move(request.name), std::move(request.description),
            std::move(request.artifact), request.task};
}

Result<std::string> write_wrapped_thread(const WrappedThread& wrapped) {
    try {
        // dump throws on a string that is not valid UTF-8, which a path on disk may well be; the
        // exception must become a Result here rather than escape to the caller.
        return to_json(wrapped).dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(errors::record_unreadable("path contains invalid UTF-8 characters"));
    }
}

}  // namespace tarnwick::threads
