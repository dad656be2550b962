import { list } from "tarnwick:drovik/runs@0.1.0";
import { set } from "tarnwick:drovik/view@0.1.0";

// The views of the tool window that are shown now, one per window.
const shown = new Set();

function draw(view) {
  try {
    set(view, JSON.stringify(nodesOf(list(view))));
  } catch {
    // The window closed its tool window.
    shown.delete(view);
  }
}

// A heading, the runs as a table, and a button that runs the plugin's command.
function nodesOf(runs) {
  const rows = runs.map((run) => [
    String(run.ordinal),
    run.task ?? run.thread,
    run.live ? "running" : (run.outcome ?? "ended"),
    run.startedAt,
  ]);
  return [
    { kind: "heading", text: "Runs of this window" },
    rows.length > 0
      ? { kind: "table", columns: ["Run", "Task", "State", "Started"], rows }
      : { kind: "text", text: "No runs yet.", tone: null },
    { kind: "action", label: "Refresh", command: "refresh", arg: null },
  ];
}

export function activate(context) {}

export function deactivate() {}

export function onViewShown(view) {
  shown.add(view);
  draw(view);
}

export function onRunChanged(changes) {
  for (const view of shown) draw(view);
}

export function runCommand(id, argument) {
  if (id !== "refresh") throw `no command ${id}`;
  for (const view of shown) draw(view);
  return shown.size === 1 ? "1 view drawn" : `${shown.size} views drawn`;
}
