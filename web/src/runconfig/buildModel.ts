// A build's record as the Build window shows it: its channel's events applied, and the tree of its
// messages by root and file.
import type { BuildEvent, BuildMessage } from "./api";
import type { BuildStatus, BuildSummary } from "./texts";

interface BuildLine {
  id: number;
  text: string;
  kind: "out" | "system";
}

export interface BuildRun {
  status: BuildStatus;
  roots: string[];
  tools: Record<string, string>;
  messages: BuildMessage[];
  lines: BuildLine[];
  dropped: number;
  progress: string | null;
  summary: BuildSummary | null;
  selected: string | null;
}

/** @testOnly */
export const BUILD_LINES = 20_000;

export function emptyRun(): BuildRun {
  return {
    status: "running",
    roots: [],
    tools: {},
    messages: [],
    lines: [],
    dropped: 0,
    progress: null,
    summary: null,
    selected: null,
  };
}

let lineIds = 0;

export function nextLineId(): number {
  return ++lineIds;
}

export function pushLines(run: BuildRun, lines: BuildLine[]): void {
  run.lines.push(...lines);
  if (run.lines.length > BUILD_LINES) {
    const drop = run.lines.length - BUILD_LINES;
    run.lines.splice(0, drop);
    run.dropped += drop;
  }
}

// The output's lines: split at line feeds, a trailing empty one dropped, each without its carriage return.
/** @testOnly */
export function outputLines(textIn: string): string[] {
  const parts = textIn.split("\n");
  if (parts[parts.length - 1] === "") parts.pop();
  return parts.map((p) => (p.endsWith("\r") ? p.slice(0, -1) : p));
}

// Applies a batch of events to a copy of the run.
export function applyEvents(before: BuildRun, events: readonly BuildEvent[]): BuildRun {
  const run: BuildRun = {
    ...before,
    roots: [...before.roots],
    tools: { ...before.tools },
    messages: [...before.messages],
    lines: [...before.lines],
  };
  for (const e of events) {
    switch (e.type) {
      case "started":
        if (!run.roots.includes(e.root)) run.roots.push(e.root);
        run.tools[e.root] = e.tool;
        break;
      case "step":
        pushLines(run, [{ id: nextLineId(), text: e.command, kind: "system" }]);
        break;
      case "output":
        pushLines(
          run,
          outputLines(e.text).map((t) => ({ id: nextLineId(), text: t, kind: "out" as const })),
        );
        break;
      case "message":
        run.messages.push(e.message);
        break;
      case "progress":
        run.progress = e.text ? e.text : null;
        break;
    }
  }
  return run;
}

// The message tree: roots, their files (those with errors first, then by path) and the messages
// without a file; a file's messages by line, column and severity.
interface FileNode {
  key: string;
  file: string;
  errors: number;
  warnings: number;
  messages: BuildMessage[];
}

interface RootNode {
  key: string;
  root: string;
  tool: string | null;
  errors: number;
  warnings: number;
  files: FileNode[];
  loose: BuildMessage[];
}

const SEVERITY_ORDER = { error: 0, warning: 1, info: 2 } as const;

function counts(messages: readonly BuildMessage[]): { errors: number; warnings: number } {
  return {
    errors: messages.filter((m) => m.severity === "error").length,
    warnings: messages.filter((m) => m.severity === "warning").length,
  };
}

export function messageTree(run: BuildRun): RootNode[] {
  const roots = [...run.roots];
  for (const m of run.messages) if (!roots.includes(m.root)) roots.push(m.root);
  return roots.map((root) => {
    const mine = run.messages.filter((m) => m.root === root);
    const byFile = new Map<string, BuildMessage[]>();
    const loose: BuildMessage[] = [];
    for (const m of mine) {
      if (m.file) byFile.set(m.file, [...(byFile.get(m.file) ?? []), m]);
      else loose.push(m);
    }
    const files: FileNode[] = [...byFile.entries()].map(([file, messages]) => ({
      key: `${root}\0${file}`,
      file,
      ...counts(messages),
      messages: [...messages].sort(
        (a, b) =>
          (a.line ?? 0) - (b.line ?? 0) ||
          (a.column ?? 0) - (b.column ?? 0) ||
          SEVERITY_ORDER[a.severity] - SEVERITY_ORDER[b.severity],
      ),
    }));
    files.sort(
      (a, b) => Number(b.errors > 0) - Number(a.errors > 0) || (a.file < b.file ? -1 : a.file > b.file ? 1 : 0),
    );
    return { key: root, root, tool: run.tools[root] ?? null, ...counts(mine), files, loose };
  });
}
