/*
 * Asks the engine short questions by running it as a child process and turns its output into
 * checked values or an AppError. run_drovik_captured makes the call for both the profile listing
 * and the profile check. For a listing, drovik_profiles_stdout sorts the exit codes,
 * read_profiles_document parses the text, and list_drovik_profiles adds the rules that span the
 * whole document. The private readers report plain strings, which the public functions wrap in
 * errors. No state is kept between calls.
 */
#include "runs/engine_call.h"
#include "core/expected.h"

#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/try.h"
#include "core/utf8.h"
#include "platform/process.h"

namespace tarnwick::runs {

namespace {

namespace jr = app::json_read;

// What one short call may print before it counts as not answering: far above any listing.
constexpr std::size_t kEngineOutputLimit = 64u << 20;
constexpr std::size_t kExcerptBytes = 2000;

struct PhaseDoc {
    std::string adapter;
    std::string model;
    std::optional<std::string> effort;
};

// An effort of another type, such as a number or null, reads as none instead of failing the whole
// document.
jr::Read<std::optional<std::string>> effort_if_text(const jr::Node& node) {
    if (node.kind == jr::Node::Kind::string) return std::optional<std::string>(std::string(node.text));
    return std::optional<std::string>();
}

constexpr std::array<jr::Field<PhaseDoc>, 3> kPhaseFields{{
    {"adapter", jr::Presence::required, &jr::assign<&PhaseDoc::adapter, &jr::read_string>},
    {"model", jr::Presence::required, &jr::assign<&PhaseDoc::model, &jr::read_string>},
    {"effort", jr::Presence::optional, &jr::assign<&PhaseDoc::effort, &effort_if_text>},
}};

jr::Read<PhaseDoc> read_phase(const jr::Node& node) {
    return jr::read_struct<PhaseDoc>(node, "PhaseDoc", kPhaseFields, jr::LengthCount::elements);
}

struct PhasesDoc {
    PhaseDoc architect, transcriber, developer, reviewer;
};

constexpr std::array<jr::Field<PhasesDoc>, 4> kPhasesFields{{
    {"architect", jr::Presence::required, &jr::assign<&PhasesDoc::architect, &read_phase>},
    {"transcriber", jr::Presence::required, &jr::assign<&PhasesDoc::transcriber, &read_phase>},
    {"developer", jr::Presence::required, &jr::assign<&PhasesDoc::developer, &read_phase>},
    {"reviewer", jr::Presence::required, &jr::assign<&PhasesDoc::reviewer, &read_phase>},
}};

// Reads one profile in one of two shapes. An object with an `invalid` text is kept as a profile
// with that reason and no phases, so one broken profile does not spoil the listing. Otherwise all
// four phases must be there, and a fault is reported with the profile's id in front.
Expected<ProfileView, std::string> read_profile_entry(std::string_view id, const jr::Node& value) {
    ProfileView view{.id = std::string(id), .invalid = std::nullopt, .phases = {}};
    if (value.kind == jr::Node::Kind::object) {
        // This search comes before the phases are read, because an invalid profile need not have
        // them. Its reason is clipped, as the engine may print text of any length.
        for (const auto& member : value.members) {
            if (member.key != "invalid") continue;
            if (member.value.kind != jr::Node::Kind::string)
                return std::unexpected("profile `" + view.id + "`: `invalid` is not a string");
            view.invalid = clip_excerpt(member.value.text);
            return view;
        }
    }
    auto phases = jr::read_struct<PhasesDoc>(value, "PhasesDoc", kPhasesFields, jr::LengthCount::elements);
    if (!phases) return std::unexpected("profile `" + view.id + "`: " + phases.error().text());
    // The phases come out in this fixed order, whatever order the engine printed them in.
    const std::array<std::pair<const char*, PhaseDoc*>, 4> order{{{"architect", &phases->architect},
                                                                  {"transcriber", &phases->transcriber},
                                                                  {"developer", &phases->developer},
                                                                  {"reviewer", &phases->reviewer}}};
    for (auto& [name, doc] : order)
        view.phases.push_back(PhaseView{.phase = name,
                                        .adapter = std::move(doc->adapter),
                                        .model = std::move(doc->model),
                                        .effort = std::move(doc->effort)});
    return view;
}

Expected<std::vector<ProfileView>, std::string> read_profiles_object(const jr::Node& node) {
    if (node.kind != jr::Node::Kind::object)
        return std::unexpected(jr::invalid_type(node, "an object of profiles by id").text());
    std::vector<ProfileView> out;
    for (const auto& member : node.members) {
        // The ids already taken are compared one by one, so a repeated id is an error and not a
        // silent overwrite, and the engine's order is kept.
        for (const auto& seen : out)
            if (seen.id == member.key)
                return std::unexpected("two profiles share the id `" + std::string(member.key) + "`");
        auto view = read_profile_entry(member.key, member.value);
        if (!view) return std::unexpected(view.error());
        out.push_back(std::move(*view));
    }
    return out;
}

}  // namespace

Result<DrovikOutput> run_drovik_captured(const std::string& engine, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.argv.push_back(engine);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // With the null device as stdin, an engine that tries to read input gets end of file at once
    // and does not wait for it.
    options.in = platform::Stdio::null;
    auto ran = platform::run_and_capture_within(
        options, {.time = std::chrono::seconds(kEngineCallSeconds), .output_bytes = kEngineOutputLimit});
    // The three ways of not getting an answer are settled before the status is looked at, so a
    // DrovikOutput always stands for a call that ended by itself or by a signal, within both
    // limits.
    if (!ran) return std::unexpected(errors::profiles_not_executable(engine, ran.error().message()));
    if (ran->timed_out)
        return std::unexpected(errors::profiles_not_executable(
            engine, "it did not answer in " + std::to_string(kEngineCallSeconds) + " seconds"));
    if (ran->too_much_output)
        return std::unexpected(
            errors::profiles_not_executable(engine, "it printed more than its answer may hold"));
    // Both texts are made valid UTF-8 here, so the parsing, clipping and error texts further on
    // can rely on it.
    return DrovikOutput{
        .stdout_text = app::to_valid_utf8(ran->out),
        .stderr_text = app::to_valid_utf8(ran->err),
        .code = ran->status.code ? std::optional<std::int32_t>(*ran->status.code) : std::nullopt};
}

std::string clip_excerpt(std::string_view text) {
    // The ellipsis comes on top of the limit: its three bytes can bring a clipped text to 2003.
    if (text.size() <= kExcerptBytes) return std::string(text);
    // The cut steps back while the byte at it is a UTF-8 continuation byte. If a three-byte
    // character fills bytes 1999 to 2001, byte 2000 is a continuation, so the cut moves to 1999
    // and the whole character is dropped.
    std::size_t cut = kExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\u2026";
}

std::string exit_code_text(const std::optional<std::int32_t>& code) {
    return code ? std::to_string(*code) : std::string("signal");
}

Result<std::string> drovik_profiles_stdout(const std::string& engine, const std::vector<std::string>& args) {
    auto output = TRY(run_drovik_captured(engine, args));
    // Exit 2 has to be tested before the general case, which would also match it. A call ended by
    // a signal has no code, which differs from 0, so it falls into the general case and is
    // reported as "signal".
    if (output.code == 2) return std::unexpected(errors::profiles_incompatible(engine, output.stderr_text));
    if (output.code != 0)
        return std::unexpected(errors::profiles_exit_code(engine, exit_code_text(output.code),
                                                          output.stdout_text, output.stderr_text));
    return std::move(output.stdout_text);
}

AppError not_a_profiles_document(const std::string& engine, std::string reason,
                                 std::string_view stdout_text) {
    return errors::profiles_not_a_document(engine, std::move(reason), clip_excerpt(stdout_text));
}

namespace {

// Reads the top level by hand: unknown keys are skipped, so an engine may add fields, while a
// known key may appear only once and all three must be present. The first fault found ends the
// reading.
Expected<ProfilesDocument, std::string> read_document(std::string_view text) {
    auto parsed = jr::parse_text(text, kEngineOutputLimit, "the profiles document");
    if (!parsed) return std::unexpected(parsed.error().text());
    const jr::Node& root = parsed->root();
    if (root.kind != jr::Node::Kind::object)
        return std::unexpected(jr::invalid_type(root, "struct Document").text());
    ProfilesDocument document;
    // One mark per known key, by the index worked out below: 0 default, 1 path, 2 profiles. The
    // marks catch duplicates during the loop and missing keys after it.
    bool seen[3] = {false, false, false};
    for (const auto& member : root.members) {
        const int index = member.key == "default"    ? 0
                          : member.key == "path"     ? 1
                          : member.key == "profiles" ? 2
                                                     : -1;
        if (index < 0) continue;
        if (seen[index]) return std::unexpected(jr::duplicate_field(member.key, member.key_end).text());
        seen[index] = true;
        if (index == 2) {
            auto profiles = read_profiles_object(member.value);
            if (!profiles) return std::unexpected(profiles.error());
            document.profiles = std::move(*profiles);
            continue;
        }
        auto value = jr::read_string(member.value);
        if (!value) return std::unexpected(value.error().text());
        (index == 0 ? document.default_profile : document.path) = std::move(*value);
    }
    // The order must match the indexes used for seen. When several keys are missing, the first in
    // this order is the one reported.
    constexpr std::array<std::string_view, 3> kKeys{"default", "path", "profiles"};
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (!seen[i]) return std::unexpected(jr::missing_field(kKeys[i], root.end).text());
    return document;
}

}  // namespace

Result<ProfilesDocument> read_profiles_document(std::string_view text) {
    auto read = read_document(text);
    if (!read) return std::unexpected(errors::record_unreadable(std::move(read).error()));
    return std::move(*read);
}

// Beyond a well-formed document, a listing needs at least one profile and a default that is among
// them. The default may itself be marked invalid, since only its id is compared.
Result<ProfilesDocument> list_drovik_profiles(const std::string& engine) {
    auto text = drovik_profiles_stdout(engine, {"profiles", "--json"});
    if (!text) return std::unexpected(text.error());
    auto document = read_profiles_document(*text);
    // The parse error is replaced by one that names the engine and carries a clipped copy of what
    // it printed; only the message of the first is kept.
    if (!document) return std::unexpected(not_a_profiles_document(engine, document.error().message(), *text));
    if (document->profiles.empty()) return std::unexpected(errors::profiles_empty(engine));
    bool listed = false;
    // The ids are gathered in the same pass for the error about a missing default, as in "a, b".
    std::string ids;
    for (const auto& profile : document->profiles) {
        listed = listed || profile.id == document->default_profile;
        if (!ids.empty()) ids += ", ";
        ids += profile.id;
    }
    if (!listed) return std::unexpected(errors::profiles_default_missing(document->default_profile, ids));
    return std::move(*document);
}

// Writes the document with keys in the order they are set, which ordered_json preserves. The
// optional texts are left out when absent, not written as null.
std::string profiles_document_json(const ProfilesDocument& document) {
    nlohmann::ordered_json profiles = nlohmann::ordered_json::array();
    for (const auto& profile : document.profiles) {
        nlohmann::ordered_json one;
        one["id"] = profile.id;
        if (profile.invalid) one["invalid"] = *profile.invalid;
        // The array is set even for an invalid profile, so a reader finds `phases` in every entry,
        // if only as [].
        one["phases"] = nlohmann::ordered_json::array();
        for (const auto& phase : profile.phases) {
            nlohmann::ordered_json p;
            p["phase"] = phase.phase;
            p["adapter"] = phase.adapter;
            p["model"] = phase.model;
            if (phase.effort) p["effort"] = *phase.effort;
            one["phases"].push_back(std::move(p));
        }
        profiles.push_back(std::move(one));
    }
    nlohmann::ordered_json out;
    out["default"] = document.default_profile;
    out["path"] = document.path;
    out["profiles"] = std::move(profiles);
    return out.dump();
}

Result<void> check_drovik_profile(const std::string& engine, const std::string& profile) {
    auto output = TRY(run_drovik_captured(engine, {"profiles", "--check", profile}));
    // Only exit 0 passes. Any other code, or a signal, fails with the clipped stderr as the
    // explanation; stdout is not looked at.
    if (output.code == 0) return {};
    return std::unexpected(
        errors::profile_check_failed(engine, exit_code_text(output.code), clip_excerpt(output.stderr_text)));
}

}  // namespace tarnwick::runs
