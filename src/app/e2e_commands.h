// Commands that exist only when the program runs with --e2e-hooks, for the browser tests.
#pragma once

#include "core/command_call.h"

namespace tarnwick::app {

struct App;

// Answers its arguments object.
void e2e_echo(CommandCall call, App& app);
// Fails with notImplemented("e2e").
void e2e_fail(CommandCall call, App& app);
// {event, payload, label?}: emits the event to that window, or to every window without a label.
void e2e_emit(CommandCall call, App& app);
// {onOutput, count}: sends {"n": 0} to {"n": count - 1} on the channel, then answers count.
void e2e_channel(CommandCall call, App& app);
// A command that waits on a peer that does not answer: holds its thread until e2e_release, until the
// page takes the call back (answering {"cancelled": true}), or for 60 s at most; then {"held": false}.
void e2e_hold(CommandCall call, App& app);
// {held, cancelled}: the calls e2e_hold holds now, and how many were taken back so far.
void e2e_holding(CommandCall call, App& app);
// Lets every held call go; answers how many there were.
void e2e_release(CommandCall call, App& app);
// {threadId}: how many presence watches the thread's session has, and whether their graces are over;
// a session with none ends only with its process.
void e2e_agent_watches(CommandCall call, App& app);

}  // namespace tarnwick::app
