// The work report a delivery leaves: `<root>/work-reports/<id>.json`, one per delivery, written once
// and never rewritten. The deliverer decides the values; this is the location, the format and the
// write-once rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::leases {

namespace fs = std::filesystem;

struct SpecEntry {
    std::string name;
    std::string digest;
    std::optional<std::string> commit;
    bool from_working_tree = false;
    std::optional<std::string> path;
    std::optional<std::string> repository;
};

// Members in this order, every one written; the nested records keep the shapes their producers give
// them (null where the producer had none).
struct WorkReport {
    std::string task;
    std::string run;
    std::string delivered_at;
    std::string state;  // approved, handedToHuman, notConverged, infrastructureFailure, cancelled
    std::string base;
    std::vector<std::string> produced;
    std::vector<SpecEntry> spec;
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    std::vector<std::string> degradations;
    nlohmann::ordered_json attribution;
    nlohmann::ordered_json conclusion;
    std::optional<std::uint32_t> iterations;
    nlohmann::ordered_json attempts;
    std::string record = "notRead";  // read, missing, unreadable, notRead
    nlohmann::ordered_json context;
};

// Pretty, two-space indentation, one line break after the closing brace.
std::string work_report_text(const WorkReport& report);

// <root>/work-reports/<id>.json; ioError when the id is not one plain file name.
Result<fs::path> work_report_path(const fs::path& root, std::string_view id);

// False, with nothing written, when a report of that id exists. The report is written whole to a
// temporary file and linked into place, which fails when the name is taken: two deliveries of one id
// never both write, and no reader meets half a report.
Result<bool> write_work_report(const fs::path& root, std::string_view id, const WorkReport& report);

}  // namespace tarnwick::leases
