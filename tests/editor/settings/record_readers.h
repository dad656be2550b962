// A table of settings records with their readers, for tests that treat every record alike.
#pragma once

#include <tuple>

#include "settings/reading.h"

namespace tarnwick::editor::settings {

// A record's reader by a name: a key of the settings tree, or the record's own name.
template <class Record>
struct RecordReaderOf {
    using type = Record;
    const char* key;
    Read<Record> (*read)(const Json&);
};

// `f(reader)` for each reader of a tuple of them, in order.
template <class Readers, class F>
void each_reader(const Readers& readers, F&& f) {
    std::apply([&](const auto&... reader) { (f(reader), ...); }, readers);
}

}  // namespace tarnwick::editor::settings
