// The phone's commands: each allow-listed name runs the desktop's own command entry, so a phone gets
// the same operation, locks and JSON as the front end; its arguments are read first by the phone's
// argument record (an object, or an array of its values in order).
#pragma once

#include <memory>

#include "mobile/access.h"

namespace tarnwick::app {

struct App;

// The invoker the phone server reaches the application through, bound to `app` (which outlives it).
std::shared_ptr<mobile::CommandInvoker> phone_command_invoker(App& app);

// Starts forwarding the six phone events into the access's hub and puts the invoker into its slot
// (start-up; a second call replaces the invoker).
void attach_app(mobile::MobileAccess& access, App& app);

}  // namespace tarnwick::app
