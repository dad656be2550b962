// What the client keeps of a refusal, whether the server's contract publishes an operation, and the
// check of a document against a compiled answer contract (with the operations status's contract).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::stellwort {

struct ProblemSummary {
    std::optional<std::string> code;    // absent when the body is not a problem document
    std::optional<std::string> detail;  // the problem's detail
    std::uint16_t status = 0;           // the answer's HTTP status
};

ProblemSummary problem_summary(std::uint16_t status, std::string_view body);
std::optional<std::string> problem_code(std::string_view body);

struct ContractPublished {
    bool published = false;
};
struct ContractRefused {
    ProblemSummary problem;
};
struct ContractUnreachable {
    std::string description;
};
using ContractLookup = std::variant<ContractPublished, ContractRefused, ContractUnreachable>;

// GET of base URL + "/contract", sent without any credential: published when a line, trimmed, reads
// "operationId: <id>".
ContractLookup contract_publishes_operation(std::string_view base_url, std::string_view operation_id);
// The same rule over a contract body already fetched.
bool contract_lists_operation(std::string_view contract, std::string_view operation_id);

struct ContractNode;
struct ContractProperty {
    std::string_view name;
    bool required = true;
    const ContractNode* node = nullptr;
};
struct ContractNode {
    enum class Kind : std::uint8_t { string, integer, number, boolean, any, nullable, array, object };
    Kind kind = Kind::any;
    const ContractNode* inner = nullptr;  // nullable's wrapped node, array's item node
    std::vector<ContractProperty> properties;
};

struct ContractViolation {
    std::string path;    // "/traffic/routes/0/p50Ms"; empty for the document itself
    std::string reason;  // "missing", "type" or "null"
    // "/build: missing", "the document: type".
    std::string text() const;
};

// The value reduced to the contract's members, or the first violation depth first.
std::variant<nlohmann::ordered_json, ContractViolation> check_against_contract(
    const ContractNode& node, const nlohmann::ordered_json& value, std::string& path);

// The contract of the operations status document, every member required.
const ContractNode& operations_status_contract();

}  // namespace tarnwick::stellwort
