// The reduced copy of an engine run file that a diagnosis package holds: each kind of file keeps a
// closed list of fields of the expected JSON types, every text redacted, written as pretty JSON with
// keys in byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::rundiagnosis {

inline constexpr std::string_view kProjectionFormat = "drovik-0.1.26-structured-v1";
// Arrays and objects read from a run file or a package record nest at most this deep.
inline constexpr std::size_t kRecordDepth = 127;

// None when the bytes are not JSON, not an object, not a file name the projection knows, or a
// record without `schema_version` 10. `record` takes the record projection whatever the name.
std::optional<std::string> project_run_file(std::string_view source, bool record, std::string_view bytes);

}  // namespace tarnwick::rundiagnosis
