// A governance repository published in one gesture: its pending work staged, committed and pushed
// with each git step told as it runs, then, when its work lives on the coordination server, every
// specification of the pushed commit created (or found) there. The run goes on a thread of its own;
// its events carry the run's operation id, so two runs over one root never take each other's.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "git/flows.h"
#include "projects/governance_cache.h"
#include "projects/publication.h"
#include "publishing/projection.h"
#include "publishing/registration.h"
#include "stellwort/transport.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

struct PublicationStamp {
    std::string operation_id;
    std::string started_at;
};

struct PublicationStarted {
    std::string root;
    std::string operation_id;
    std::optional<std::string> residence;
    std::string started_at;
};
nlohmann::ordered_json to_json(const PublicationStarted& started);

struct PublicationOutcome {
    bool ok = false;
    std::optional<std::string> failed_step;
    bool operator==(const PublicationOutcome&) const = default;
};

// The events of one run, payloads written in their fixed member order.
struct PublicationStep {
    std::string step;
    std::string outcome;
    std::optional<std::string> command, path;
    std::optional<int> code;
    std::optional<std::string> detail;
};
struct PublicationOutput {
    std::string data;
};
struct PublicationFinished {
    PublicationOutcome outcome;
};

// One run's voice: its root text and stamp, and where its events go. An event whose run is no
// longer registered is dropped; one that cannot be sent is logged.
class PublicationEvents {
public:
    PublicationEvents(std::string root, PublicationStamp stamp, app::events::EmitEvent emit)
        : root_(std::move(root)), stamp_(std::move(stamp)), emit_(std::move(emit)) {}
    void step(const PublicationStep& step) const;
    void output(const PublicationOutput& output) const;
    void finished(const PublicationFinished& finished) const;
    const std::string& root() const { return root_; }
    const PublicationStamp& stamp() const { return stamp_; }

private:
    void send(std::string_view name, nlohmann::ordered_json payload) const;
    std::string root_;
    PublicationStamp stamp_;
    app::events::EmitEvent emit_;
};

// The runs under way, by operation id.
void remember_publication(const PublicationStamp& stamp, std::string_view root);
bool publication_registered(std::string_view operation_id);
void forget_publication(std::string_view operation_id);
// Publication threads that have not ended yet.
int running_publications();

// The words for one answer of the server to a creation.
std::string describe_document_outcome(const stellwort::SpecificationCreation& creation);

using DocumentReport = std::function<void(std::string_view outcome, std::string_view path,
                                          const std::optional<std::string>& detail)>;
// Every specification created or found on the server, each told as started and its outcome.
Result<PublicationOutcome> register_documents(const stellwort::StellwortTransport& client,
                                              const std::optional<SpecificationHome>& home,
                                              const std::vector<ProjectedSpecification>& specifications,
                                              const DocumentReport& report);

// The git steps' progress as publication events: one output event per line.
class PushRelay {
public:
    explicit PushRelay(const PublicationEvents& events) : events_(events) {}
    void operator()(git::PublishStepEvent event);

private:
    void flush();
    const PublicationEvents& events_;
    std::string partial_;
};

// Stage, commit, push, then the document step when the plan carries the server's settings.
Result<PublicationOutcome> run_publication(const fs::path& root, const projects::PreparedPublication& plan,
                                           const PublicationEvents& events);

struct PublicationServices {
    projects::Cache& governance;
    app::events::EmitEvent emit;
    projects::PublicationServerSource server = projects::read_publication_server;
    // Called on the run's thread once the root is free again, before its last events.
    std::function<void(const PublicationStamp&)> after_release;
};

// The checks, the claim of the root and the stamp, then the run's thread; answers at once.
Result<PublicationStarted> start_publication_run(const PublicationServices& services, const fs::path& root,
                                                 const std::optional<std::string>& message);

}  // namespace tarnwick::publishing
