/*
 * Reads the operations status in one pass: preferences give a source, the source gives a token,
 * and both feed the contract check and then the status request. Trouble with the preferences or
 * the token file returns an error before anything is sent. From the first request on, trouble is
 * ordinary data, an outcome of "stopped" or "failed" with a cause, merged into the answer. The
 * caller hands back the source of its last answer, which decides whether the contract check can be
 * skipped. The finished answer passes through the token mask as its last step.
 */
#include "app/operations_status.h"

#include "app/application.h"
#include "core/digest.h"
#include "core/json_read.h"
#include "core/log_record.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "machine/preferences.h"
#include "stellwort/client.h"
#include "stellwort/operations.h"
#include "stellwort/problems.h"
#include "stellwort/records.h"
#include "stellwort/transport.h"

namespace tarnwick::app {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kOperation = "getOperationsStatus";

std::optional<OperationsPhase> phase_named(std::string_view name) {
    if (name == "open") return OperationsPhase::open;
    if (name == "retry") return OperationsPhase::retry;
    if (name == "next") return OperationsPhase::next;
    return std::nullopt;
}

// Every string of the value, keys and nested ones included, with the token replaced.
void mask(ordered_json& value, std::string_view token) {
    // A string that merely contains the token is changed too: with token "abc", "Bearer abc"
    // becomes "Bearer ***". Numbers, booleans and null match no branch and stay as they are.
    if (value.is_string()) {
        value = replace_all(value.get_ref<const std::string&>(), token, "***");
    } else if (value.is_array()) {
        for (auto& item : value) mask(item, token);
    } else if (value.is_object()) {
        // The object is rebuilt because a key cannot be changed in place. Going through the items
        // in order keeps the member order of the ordered type.
        ordered_json out = ordered_json::object();
        for (auto& [key, item] : value.items()) {
            mask(item, token);
            out[replace_all(key, token, "***")] = std::move(item);
        }
        value = std::move(out);
    }
}

// Called for each outcome built by stopped() and for the two early errors of
// read_operations_status; a failed outcome leaves no such record. The status and type fields are
// left out when not given, not written as null.
void record_stopped(std::string_view cause, std::optional<std::uint16_t> status = std::nullopt,
                    const std::optional<std::string>& type = std::nullopt) {
    std::vector<diagnostics::Field> fields{{"cause", std::string(cause)}};
    if (status) fields.push_back({"status", *status});
    if (type) fields.push_back({"type", *type});
    diagnostics::record_operations_event("stopped", std::move(fields));
}

ordered_json stopped(ordered_json cause) { return {{"outcome", "stopped"}, {"cause", std::move(cause)}}; }
// The retryAfterSeconds member exists only when a delay was passed in, so a reader must treat it
// as optional.
ordered_json failed(ordered_json cause, std::optional<std::uint64_t> retry = std::nullopt) {
    ordered_json out{{"outcome", "failed"}, {"cause", std::move(cause)}};
    if (retry) out["retryAfterSeconds"] = *retry;
    return out;
}

// The contract step: none when the operation is published, else the outcome.
std::optional<ordered_json> check_contract(std::string_view url) {
    // The lookup has three results: unreachable and refused become failed outcomes, and only a
    // lookup that succeeded can tell whether the operation is published. None means go on to the
    // reading.
    const auto lookup = stellwort::contract_publishes_operation(url, kOperation);
    if (const auto* unreachable = std::get_if<stellwort::ContractUnreachable>(&lookup))
        return failed({{"kind", "contract"}, {"detail", unreachable->description}});
    if (const auto* refused = std::get_if<stellwort::ContractRefused>(&lookup)) {
        // The code is appended only when there is one: status 500 with code "busy" gives "the
        // server answered 500: busy", without a code just "the server answered 500".
        std::string detail = "the server answered " + std::to_string(refused->problem.status);
        if (refused->problem.code) detail += ": " + *refused->problem.code;
        return failed({{"kind", "contract"}, {"status", refused->problem.status}, {"detail", detail}});
    }
    if (std::get<stellwort::ContractPublished>(lookup).published) return std::nullopt;
    record_stopped("notPublished");
    return stopped({{"kind", "notPublished"}});
}

ordered_json read_status(std::string_view url, const std::string& token) {
    const stellwort::HttpsTransport transport(stellwort::stellwort_client_new(url, token));
    const auto answer = stellwort::fetch_operations_status({&transport, &transport});
    if (!answer)
        return failed(
            {{"kind", "unreachable"}, {"host", url_host(url)}, {"detail", answer.error().message()}});
    // The code reaches the answer and the diagnostics: a server that echoes the token shows none.
    auto code = answer->code;
    // Masked here and not left to the final mask, because record_stopped writes the code to the
    // diagnostics before the answer gets that far.
    if (code) code = replace_all(*code, token, "***");
    const auto retry = answer->retry_after;
    switch (answer->status) {
        case 200:
            // A 200 alone is not success. The document is dereferenced only after outside_contract
            // has been found empty.
            if (answer->outside_contract)
                return failed({{"kind", "outsideContract"}, {"detail", *answer->outside_contract}});
            return {{"outcome", "status"}, {"document", *answer->document}};
        case 401:
            record_stopped("unauthorized", 401, code);
            return stopped({{"kind", "unauthorized"}});
        case 403:
            // One status covers two cases, told apart by the code. The digest lets a token be
            // identified without showing it, and it is taken over the trimmed text, so white space
            // around the token does not change it.
            if (code == "not-an-operator") {
                record_stopped("notAnOperator", 403, code);
                return stopped({{"kind", "notAnOperator"}, {"tokenSha256", app::sha256_hex(trimmed(token))}});
            }
            record_stopped("notClient", 403, code);
            // The answer always has a type, "about:blank" when the server sent no code, while the
            // diagnostics record then has no type field.
            return stopped({{"kind", "notClient"}, {"type", code.value_or("about:blank")}});
        case 404:
            if (code == "console-disabled") {
                record_stopped("consoleDisabled", 404, code);
                return stopped({{"kind", "consoleDisabled"}});
            }
            // A 404 with another code, or with none, leaves the switch for the general failure
            // below; the 503 case does the same.
            break;
        case 503:
            if (code == "token-store-unavailable") return failed({{"kind", "tokenStoreUnavailable"}}, retry);
            break;
        default:
            break;
    }
    // Reached by every status and code not sorted above. A 503 without a code and with a retry
    // delay of 30 gives the cause {"kind":"status","status":503} and retryAfterSeconds 30.
    ordered_json cause{{"kind", "status"}, {"status", answer->status}};
    if (code) cause["type"] = *code;
    return failed(std::move(cause), retry);
}

}  // namespace

Result<OperationsPhase> ArgDecoder<OperationsPhase>::decode(const nlohmann::json& value, std::string_view) {
    const auto refused = [&] {
        return std::unexpected(errors::argument_invalid("unknown variant " + value.dump() +
                                                        ", expected one of `open`, `retry`, `next`"));
    };
    if (value.is_string()) {
        if (auto phase = phase_named(value.get_ref<const std::string&>())) return *phase;
        return refused();
    }
    // The second accepted form is an object whose single key is the name and whose value is null,
    // so {"open":null} reads like "open". The size test comes first because begin() of an empty
    // object must not be dereferenced.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
        if (auto phase = phase_named(value.begin().key())) return *phase;
    return refused();
}

Result<OperationsSource> ArgDecoder<OperationsSource>::decode(const nlohmann::json& value, std::string_view) {
    return read_operations_source_object(value);
}

Result<OperationsSource> read_operations_source_object(const nlohmann::json& value) {
    namespace jr = json_read;
    using enum jr::Presence;
    static const std::array<jr::Field<OperationsSource>, 2> fields{{
        {"stellwortUrl", required, &jr::assign<&OperationsSource::stellwort_url, jr::read_string>},
        {"clientTokenPath", required, &jr::assign<&OperationsSource::client_token_path, jr::read_string>},
    }};
    auto source = jr::read_struct<OperationsSource>(jr::from_value(value), "OperationsSource",
                                                    std::span<const jr::Field<OperationsSource>>(fields),
                                                    jr::LengthCount::elements);
    if (!source) return std::unexpected(errors::argument_invalid(std::move(source.error().message)));
    return std::move(*source);
}

// The server's host as the page shows it: without the user information a URL may carry.
std::string url_host(std::string_view url) {
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return std::string(url);
}

Result<ordered_json> read_operations_status(OperationsPhase phase,
                                            const std::optional<OperationsSource>& previous) {
    const auto preferences = machine::load_preferences();
    OperationsSource source{preferences.stellwort_url.value_or(""),
                            preferences.stellwort_client_token_path.value_or("")};
    // The URL is tested first, so with both missing the error names "url". A value of white space
    // alone counts as missing.
    for (auto [missing, value] :
         {std::pair{"url", &source.stellwort_url}, std::pair{"clientTokenPath", &source.client_token_path}}) {
        if (!trimmed(*value).empty()) continue;
        record_stopped("operationsServerUnconfigured");
        return std::unexpected(errors::operations_server_unconfigured(missing));
    }
    auto bytes = read_stored_file(source.client_token_path);
    const std::string token = bytes ? trimmed(*bytes) : std::string();
    // The token is not empty past this point, which the mask relies on. The error tells an
    // unreadable file from one that holds nothing but white space.
    if (!bytes || token.empty()) {
        record_stopped("operationsClientTokenUnreadable");
        return std::unexpected(errors::operations_client_token_unreadable(
            source.client_token_path, bytes ? std::string("the file is empty") : bytes.error().message()));
    }

    bool restarted = false;
    std::optional<ordered_json> outcome;
    if (phase == OperationsPhase::retry) diagnostics::record_operations_event("resumed", {});
    // Both texts must match exactly; without a previous source this is false.
    const bool same_source = previous && *previous == source;
    if (phase == OperationsPhase::next && !same_source) restarted = true;
    // Only "next" with an unchanged source skips the contract check. A "next" whose source
    // changed, or that came without one, is checked like "open" and reports restarted as true.
    if (phase != OperationsPhase::next || !same_source) outcome = check_contract(source.stellwort_url);
    // An outcome already set by the contract check ends the run, and the status request is not
    // sent.
    if (!outcome) outcome = read_status(source.stellwort_url, token);

    ordered_json answer{
        {"source", {{"stellwortUrl", source.stellwort_url}, {"clientTokenPath", source.client_token_path}}},
        {"restarted", restarted}};
    // The outcome's members go beside source and restarted at the top level, so no outcome may use
    // those two names.
    for (auto& [key, value] : outcome->items()) answer[key] = std::move(value);
    mask(answer, token);
    return answer;
}

void operations_status_read(CommandCall call, App&) {
    const auto phase = TRY_ARG(call, required<OperationsPhase>("phase"));
    const auto source = TRY_ARG(call, optional<OperationsSource>("source"));
    call.answer(read_operations_status(phase, source));
}

}  // namespace tarnwick::app
