// The observer of the usage tests: it keeps what `on-events` handed it and answers that to its
// command "seen"; a plugin whose id begins with "trap" breaks inside `on-events`, one whose id
// begins with "loud" inside `deactivate`.
let id = "";
const seen = [];

export function activate(context) {
  id = context.pluginId;
}
export function deactivate() {
  if (id.startsWith("loud")) throw new Error("deactivated loudly");
}
export function runCommand(command, argument) {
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
