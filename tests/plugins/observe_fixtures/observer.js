// The observer of the usage tests: it keeps what `on-events` handed it and answers that to its
// command "seen", and writes its status line with its command "status"; a plugin whose id begins
// with "trap" breaks inside `on-events`, one whose id begins with "loud" inside `deactivate`.
import { setStatus } from "tarnwick:observe/settings@0.1.0";

let id = "";
const seen = [];

export function activate(context) {
  id = context.pluginId;
}
export function deactivate() {
  if (id.startsWith("loud")) throw new Error("deactivated loudly");
}
export function runCommand(command, argument) {
  if (command === "status") {
    setStatus(argument ?? "");
    return undefined;
  }
  if (command !== "seen") throw `unknown command ${command}`;
  return JSON.stringify(seen);
}
export function onEvents(events) {
  if (id.startsWith("trap")) throw new Error("the observer broke");
  for (const e of events)
    seen.push({ seq: Number(e.seq), window: e.window, project: e.project ?? null, kind: e.kind, fields: e.fields });
  return undefined;
}
export function onSettingChanged(key) {}
