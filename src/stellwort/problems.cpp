/*
 * Interprets two things the server sends: refusals, reduced to status, code and detail, and
 * documents that must fit a contract. The contract check walks a value and a graph of
 * `ContractNode` together, building a reduced copy and keeping in `path` the place it has reached.
 * The graph for the operations status is built on first use and then shared read-only. A separate
 * lookup fetches the server's published contract as text and searches it line by line for an
 * operation.
 */
#include "stellwort/problems.h"

#include <cmath>
#include <memory>

#include "stellwort/client.h"
#include "stellwort/records.h"

namespace tarnwick::stellwort {

// The status is the one of the HTTP answer, not the `status` member inside the problem body. A
// body that is no problem document leaves code and detail empty.
ProblemSummary problem_summary(std::uint16_t status, std::string_view body) {
    ProblemSummary summary{.status = status};
    if (auto problem = read_problem(body)) {
        summary.code = problem->code();
        summary.detail = problem->detail;
    }
    return summary;
}

std::optional<std::string> problem_code(std::string_view body) {
    auto problem = read_problem(body);
    if (!problem) return std::nullopt;
    return problem->code();
}

// This is a plain text comparison, not a parse of the document. The line "  operationId:
// startRun\r" matches `startRun` after trimming, while "operationId: startRunNow" or a quoted
// identifier does not.
bool contract_lists_operation(std::string_view contract, std::string_view operation_id) {
    const std::string wanted = "operationId: " + std::string(operation_id);
    constexpr std::string_view space = " \t\r\n\v\f";
    while (!contract.empty()) {
        const auto end = contract.find('\n');
        std::string_view line = contract.substr(0, end);
        // Moving on before the line is judged lets the `continue` below go safely to the next
        // line. A last line without a newline empties `contract` and is still examined.
        contract = end == std::string_view::npos ? std::string_view() : contract.substr(end + 1);
        const auto first = line.find_first_not_of(space);
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(space) - first + 1);
        if (line == wanted) return true;
    }
    return false;
}

ContractLookup contract_publishes_operation(std::string_view base_url, std::string_view operation_id) {
    // A client without a token sends no credential at all.
    auto answer = stellwort_get(stellwort_client_new(base_url, ""), "/contract");
    if (!answer) return ContractUnreachable{answer.error().message()};
    // `published` false means that the contract was read and does not list the operation, which is
    // different from not getting the contract at all.
    if (answer->status == 200) return ContractPublished{contract_lists_operation(answer->body, operation_id)};
    return ContractRefused{problem_summary(answer->status, answer->body)};
}

std::string ContractViolation::text() const { return (path.empty() ? "the document" : path) + ": " + reason; }

namespace {

// Judges the outermost type only; members and items are the caller's work.
bool kind_accepts(ContractNode::Kind kind, const nlohmann::ordered_json& value) {
    using K = ContractNode::Kind;
    switch (kind) {
        case K::string:
            return value.is_string();
        case K::integer:
            if (value.is_number_integer()) return true;
            if (value.is_number_float()) {
                const double d = value.get<double>();
                // A whole number written as a float passes as an integer: 3.0 and 1e2 do, 3.5 does
                // not. Infinity equals its own truncation, hence the separate finite test.
                return std::isfinite(d) && std::trunc(d) == d;
            }
            return false;
        case K::number:
            return value.is_number();
        case K::boolean:
            return value.is_boolean();
        case K::any:
            return true;
        case K::array:
            return value.is_array();
        case K::object:
            return value.is_object();
        case K::nullable:
            // The caller unwraps nullable nodes before asking, so this case is not reached from
            // there.
            return false;
    }
    return false;
}

}  // namespace

// On success `path` is back to what it was on entry; on a violation it stays at the failing place.
// A caller therefore starts with an empty string and clears it before using it again after a
// violation.
std::variant<nlohmann::ordered_json, ContractViolation> check_against_contract(
    const ContractNode& start, const nlohmann::ordered_json& value, std::string& path) {
    using K = ContractNode::Kind;
    const ContractNode* node = &start;
    // Null is settled against the node as given, before nullable wrappers are removed; afterwards
    // the value is known not to be null.
    if (value.is_null()) {
        if (node->kind == K::nullable || node->kind == K::any) return nlohmann::ordered_json(nullptr);
        return ContractViolation{path, "null"};
    }
    while (node->kind == K::nullable) node = node->inner;
    if (!kind_accepts(node->kind, value)) return ContractViolation{path, "type"};
    if (node->kind == K::array) {
        auto out = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The length is remembered so that the item's step can be cut off again:
            // "/traffic/routes" is 15 characters long, becomes "/traffic/routes/0" for the first
            // item and returns to 15 before the next.
            const auto mark = path.size();
            path += "/" + std::to_string(i);
            auto checked = check_against_contract(*node->inner, value[i], path);
            if (auto* violation = std::get_if<ContractViolation>(&checked)) return std::move(*violation);
            path.resize(mark);
            out.push_back(std::move(std::get<nlohmann::ordered_json>(checked)));
        }
        return out;
    }
    if (node->kind == K::object) {
        auto out = nlohmann::ordered_json::object();
        // The loop follows the contract, not the value. Output members therefore take the
        // contract's order, the first missing one in that order is reported, and members unknown
        // to the contract are dropped without a violation.
        for (const auto& property : node->properties) {
            const auto mark = path.size();
            path += "/";
            path += property.name;
            const auto found = value.find(std::string(property.name));
            if (found == value.end()) {
                // Missing and null are different: an absent optional member is skipped, but a null
                // under a member that is not nullable is a "null" violation even if it is
                // optional.
                if (property.required) return ContractViolation{path, "missing"};
                path.resize(mark);
                continue;
            }
            auto checked = check_against_contract(*property.node, *found, path);
            if (auto* violation = std::get_if<ContractViolation>(&checked)) return std::move(*violation);
            path.resize(mark);
            out[std::string(property.name)] = std::move(std::get<nlohmann::ordered_json>(checked));
        }
        return out;
    }
    // Scalars are copied as they are, and so is everything below an `any` node, with no reduction.
    return value;
}

namespace {

// The operations status contract as a tree built once; nodes live as long as the program.
struct StatusContract {
    // Nodes point at each other by raw address, so each is allocated on its own; storing them by
    // value would move them when the vector grows.
    std::vector<std::unique_ptr<ContractNode>> nodes;
    const ContractNode* root = nullptr;

    // The node belongs to `nodes` and the pointer returned is only a view. Inner nodes have to be
    // made before the node that refers to them.
    const ContractNode* make(ContractNode::Kind kind, const ContractNode* inner = nullptr,
                             std::vector<ContractProperty> properties = {}) {
        nodes.push_back(std::make_unique<ContractNode>(ContractNode{kind, inner, std::move(properties)}));
        return nodes.back().get();
    }
    const ContractNode* nullable(const ContractNode* inner) {
        return make(ContractNode::Kind::nullable, inner);
    }
    const ContractNode* object(std::vector<ContractProperty> properties) {
        return make(ContractNode::Kind::object, nullptr, std::move(properties));
    }

    StatusContract() {
        using K = ContractNode::Kind;
        // Leaf nodes are shared by many parents, which works because nothing changes a node after
        // it is made.
        const auto* string = make(K::string);
        const auto* integer = make(K::integer);
        const auto* number = make(K::number);
        const auto* boolean = make(K::boolean);
        const auto* text_or_null = nullable(string);
        const auto* integer_or_null = nullable(integer);
        const auto* number_or_null = nullable(number);
        // Gives several required members the same node. Names are kept as views, so they must be
        // literals or otherwise outlive the contract.
        auto all = [](std::initializer_list<std::string_view> names, const ContractNode* node) {
            std::vector<ContractProperty> out;
            for (auto name : names) out.push_back({name, true, node});
            return out;
        };
        const auto* route = object({{"method", true, string},
                                    {"route", true, string},
                                    {"status", true, object(all({"2xx", "3xx", "4xx", "5xx"}, integer))},
                                    {"p50Ms", true, number_or_null},
                                    {"p95Ms", true, number_or_null}});
        const auto* warning = object({{"at", true, string},
                                      {"level", true, string},
                                      {"logger", true, string},
                                      {"correlationId", true, text_or_null},
                                      {"message", true, string}});
        // Required concerns the key, nullable the value. A null under "routes" passes, a null
        // under "pool" gives "/pool: null", and an empty document gives "/readAt: missing".
        root = object({
            {"readAt", true, string},
            {"database", true, object({{"reachable", true, nullable(boolean)}})},
            {"build", true, object(all({"name", "version", "commit", "builtAt"}, text_or_null))},
            {"process", true,
             object({{"startedAt", true, text_or_null}, {"uptimeSeconds", true, integer_or_null}})},
            {"traffic", true,
             object({{"since", true, text_or_null},
                     {"windowNote", true, string},
                     {"routes", true, nullable(make(K::array, route))}})},
            {"resources", true,
             object({{"heapUsedBytes", true, integer_or_null},
                     {"heapMaxBytes", true, integer_or_null},
                     {"cpuUsage", true, number_or_null},
                     {"liveThreads", true, integer_or_null}})},
            {"pool", true, object(all({"inUse", "idle", "waiting", "max"}, integer_or_null))},
            {"queue", true,
             object(all({"tasksQueued", "tasksClaimed", "runsActive", "leasesOverdue"}, integer_or_null))},
            {"warnings", true,
             object({{"sinceStart", true, object(all({"warn", "error"}, integer_or_null))},
                     {"recent", true, nullable(make(K::array, warning))}})},
        });
    }
};

}  // namespace

const ContractNode& operations_status_contract() {
    // The first call builds the graph, and the language makes that initialisation thread-safe. The
    // reference stays valid until static objects are destroyed.
    static const StatusContract contract;
    return *contract.root;
}

}  // namespace tarnwick::stellwort
