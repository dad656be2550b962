/*
 * Turns an error's kind and its positional text fields into a name, a message and JSON. The
 * factories at the end pair each kind with the fields its message reads, so a new kind needs a
 * factory and a case in both switches.
 */
#include "app/error.h"

namespace tarnwick {

std::string_view AppError::kind_name() const {
    switch (kind_) {
        case ErrorKind::no_home_dir: return "noHomeDir";
        case ErrorKind::io_error: return "ioError";
        case ErrorKind::poisoned: return "poisoned";
        case ErrorKind::not_implemented: return "notImplemented";
    }
    return "";
}

std::string AppError::message() const {
    switch (kind_) {
        case ErrorKind::no_home_dir: return "no home directory is available";
        // at(0) throws std::out_of_range when the field is missing, so this kind must be built
        // with one, as errors::io_error does.
        case ErrorKind::io_error: return "io error: " + fields_.at(0);
        case ErrorKind::poisoned: return "the session registry lock is poisoned";
        case ErrorKind::not_implemented: return "not implemented yet: " + fields_.at(0);
    }
    return "";
}

nlohmann::json AppError::data() const {
    nlohmann::json data = nlohmann::json::object();
    // The position becomes the member name: one field gives {"0": "..."}, and none gives {} rather
    // than null.
    for (std::size_t i = 0; i < fields_.size(); ++i) data[std::to_string(i)] = fields_[i];
    return data;
}

std::vector<std::string> AppError::left_behind() const { return {}; }

nlohmann::json AppError::to_json() const {
    return {{"kind", kind_name()}, {"message", message()}, {"leftBehind", left_behind()}, {"data", data()}};
}

// ordered_json keeps the insertion order, where nlohmann::json would sort the names. dump throws
// on text that is not valid UTF-8.
std::string AppError::to_json_text() const {
    nlohmann::ordered_json j;
    j["kind"] = kind_name();
    j["message"] = message();
    j["leftBehind"] = left_behind();
    j["data"] = data();
    return j.dump();
}

namespace errors {
AppError no_home_dir() { return AppError(ErrorKind::no_home_dir, {}); }
AppError io_error(std::string description) { return AppError(ErrorKind::io_error, {std::move(description)}); }
AppError poisoned() { return AppError(ErrorKind::poisoned, {}); }
AppError not_implemented(std::string what) { return AppError(ErrorKind::not_implemented, {std::move(what)}); }
}  // namespace errors

AppError app_error_from_io(const std::error_code& ec) { return errors::io_error(ec.message()); }

}  // namespace tarnwick
