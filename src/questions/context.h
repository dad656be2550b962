// What the question commands reach: nothing of the shared state. The store is its folder, read and
// appended on the calling thread; its watcher announces every change.
#pragma once

namespace tarnwick::questions {

struct Context {};

}  // namespace tarnwick::questions
