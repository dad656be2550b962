// Run Anything's pure parts: the history of command lines, the name of a typed line's temporary
// configuration, and the double press of Control that opens it.
import type { RunConfig } from "./record";

/** @testOnly */
export const HISTORY_LIMIT = 30;
export const HISTORY_KEY = "tarnwick.runAnything.history:";
const DOUBLE_CONTROL_MS = 300;

// Most recent first, without repeats or blank lines.
export function pushHistory(history: readonly string[], line: string): string[] {
  const trimmed = line.trim();
  if (trimmed === "") return [...history];
  return [line, ...history.filter((h) => h !== line)].slice(0, HISTORY_LIMIT);
}

export function readHistory(raw: string | null): string[] {
  try {
    const list = raw ? (JSON.parse(raw) as unknown) : [];
    return Array.isArray(list)
      ? list.filter((l): l is string => typeof l === "string" && l.trim() !== "").slice(0, HISTORY_LIMIT)
      : [];
  } catch {
    return [];
  }
}

/** @testOnly */
export function commandName(line: string): string {
  return line.length > 60 ? `${line.slice(0, 57)}…` : line;
}

// The temporary shell configuration that runs a typed line in the first root.
export function commandConfig(line: string, root: string): RunConfig {
  const trimmed = line.trim();
  return {
    id: `runAnything:${trimmed}`,
    name: commandName(line),
    kind: "shell",
    command: line,
    args: [],
    cwd: null,
    env: {},
    root,
    detected: false,
    isTest: false,
    allowParallel: false,
    params: { execute: "command", command: line },
  };
}

// Control down, up within 300 ms, down again within 300 ms of that, with no other key or modifier.
// It fires when that second press is released: a key pressed while it is held (the editor's doubled
// Ctrl with an arrow, which clones the caret) is that other chord, not Run Anything. So is a click:
// two quick Ctrl+Clicks are two jumps, and Run Anything would take the focus from the second.
export class DoubleControl {
  private state: "idle" | "down" | "up" | "armed" = "idle";
  private at = 0;

  // A mouse button pressed, whatever Control is doing.
  click(): void {
    this.state = "idle";
  }

  // Whether this key event completes a double press.
  key(
    e: { type: "keydown" | "keyup"; key: string; altKey: boolean; shiftKey: boolean; metaKey: boolean },
    now: number,
  ): boolean {
    const control = e.key === "Control" && !e.altKey && !e.shiftKey && !e.metaKey;
    if (!control) {
      this.state = "idle";
      return false;
    }
    if (e.type === "keydown") {
      if (this.state === "up" && now - this.at <= DOUBLE_CONTROL_MS) {
        this.state = "armed";
        return false;
      }
      if (this.state === "down" || this.state === "armed") return false;
      this.state = "down";
      this.at = now;
      return false;
    }
    if (this.state === "armed") {
      this.state = "idle";
      return true;
    }
    if (this.state === "down" && now - this.at <= DOUBLE_CONTROL_MS) {
      this.state = "up";
      this.at = now;
    } else this.state = "idle";
    return false;
  }
}
