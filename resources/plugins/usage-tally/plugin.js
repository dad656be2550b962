import { append, read, remove } from "tarnwick:observe/store@0.1.0";
import { get, setStatus } from "tarnwick:observe/settings@0.1.0";
import { showNotification } from "valdrune:plugin/host@0.1.0";

// The count survives restarts in the plugin's own store.
const FILE = "count.txt";
let count = 0;

function save() {
  try {
    remove(FILE);
  } catch {
    // Not written yet.
  }
  append(FILE, String(count));
  setStatus(`${count} actions`);
}

export function activate(context) {
  try {
    count = Number(read(FILE)) || 0;
  } catch {
    count = 0;
  }
  setStatus(`${count} actions`);
}

export function deactivate() {}

export function onEvents(events) {
  const announce = get("announce") === "true";
  for (const event of events) {
    if (event.kind !== "action.invoked") continue;
    count += 1;
    if (announce && count % 100 === 0) showNotification("info", "Usage Tally", `${count} actions so far`);
  }
  save();
  // No wake-up wanted: the next events call again.
  return undefined;
}

export function onSettingChanged(key) {}

export function runCommand(id, argument) {
  if (id !== "report") throw `no command ${id}`;
  return `${count} actions counted`;
}
