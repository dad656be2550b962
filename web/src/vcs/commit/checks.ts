// The before-commit checks: the repository's state, file names Windows cannot check out, and TODO
// notes added in the changed lines. The editor's code analysis and clean-up actions join them when
// the editor offers them.
import { text } from "../../i18n";
import type { BranchInfo, CheckProblem, StatusRecord } from "../state";
import { displayKind } from "../state";
import { textLines, type LineHunk } from "./hunkKeys";

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
// Less-than, greater-than, colon, double quote, backslash, vertical bar, question mark, asterisk
// and the control characters.
const FORBIDDEN = /[<>:"\\|?*\u0000-\u001f]/;

type NameProblem = { kind: "reserved" | "char"; name: string };

// The name Windows compares with its device names: the part before the last dot, unless that dot
// starts the name.
function deviceStem(component: string): string {
  const dot = component.lastIndexOf(".");
  return dot > 0 ? component.slice(0, dot) : component;
}

function componentProblem(component: string): NameProblem | null {
  if (RESERVED.test(deviceStem(component))) return { kind: "reserved", name: component };
  if (FORBIDDEN.test(component)) return { kind: "char", name: component };
  return null;
}

// The first offending component of the paths (relative, "/"-separated), or null.
export function fileNameProblem(paths: readonly string[]): NameProblem | null {
  for (const path of paths) {
    for (const component of path.split("/")) {
      if (component === "") continue;
      const problem = componentProblem(component);
      if (problem) return problem;
    }
  }
  return null;
}

export function nameProblemOf(problem: NameProblem): CheckProblem {
  return {
    title: text("vcs.checks.namesTitle"),
    text: text(problem.kind === "reserved" ? "vcs.checks.namesReserved" : "vcs.checks.namesChar", {
      name: problem.name,
    }),
  };
}

// A rebase always detaches HEAD, so while one runs that is what is said.
export function branchProblems(branch: BranchInfo | null): CheckProblem[] {
  if (!branch) return [];
  if (branch.operation === "rebase")
    return [{ title: text("vcs.checks.rebaseTitle"), text: text("vcs.checks.rebaseText") }];
  if (branch.head === null && branch.headCommit !== null)
    return [{ title: text("vcs.checks.detachedTitle"), text: text("vcs.checks.detachedText") }];
  return [];
}

export interface TodoItem {
  path: string;
  // 1-based.
  line: number;
  text: string;
}

const TODO = /\b(todo|fixme)\b/i;

// The changed lines of the new text (those of its hunks) that hold a TODO or FIXME word.
export function todoLines(
  newText: string,
  hunks: readonly Pick<LineHunk, "start" | "lines">[],
): { line: number; text: string }[] {
  const lines = textLines(newText);
  const out: { line: number; text: string }[] = [];
  for (const hunk of hunks)
    for (let i = hunk.start; i < hunk.start + hunk.lines && i < lines.length; i++)
      if (TODO.test(lines[i])) out.push({ line: i + 1, text: lines[i].trim() });
  return out;
}

const TODO_SHOWN = 20;

// "Code analysis": the errors and warnings of the files, counted in the files that have any.
export function analysisProblem(
  counts: readonly { errors: number; warnings: number }[],
  review: (() => void) | undefined,
): CheckProblem | null {
  const found = counts.filter((c) => c.errors + c.warnings > 0);
  if (found.length === 0) return null;
  const errors = found.reduce((n, c) => n + c.errors, 0);
  const warnings = found.reduce((n, c) => n + c.warnings, 0);
  const parts = [
    ...(errors > 0 ? [text(errors === 1 ? "vcs.checks.errorOne" : "vcs.checks.errorMany", { n: errors })] : []),
    ...(warnings > 0
      ? [text(warnings === 1 ? "vcs.checks.warningOne" : "vcs.checks.warningMany", { n: warnings })]
      : []),
  ];
  const what = parts.length === 2 ? text("vcs.checks.and", { a: parts[0], b: parts[1] }) : parts[0];
  return {
    title: text("vcs.checks.analysisTitle"),
    text: text(found.length === 1 ? "vcs.checks.foundOne" : "vcs.checks.foundMany", { found: what, n: found.length }),
    ...(review ? { details: { label: text("vcs.checks.review"), run: review } } : {}),
  };
}

export function todoProblem(items: readonly TodoItem[]): CheckProblem | null {
  if (items.length === 0) return null;
  const head = text(items.length === 1 ? "vcs.checks.todoOne" : "vcs.checks.todoMany", { n: items.length });
  const entries = items.slice(0, TODO_SHOWN).map((i) => `${i.path}:${i.line}: ${i.text}`);
  if (items.length > TODO_SHOWN) entries.push("…");
  return { title: text("vcs.checks.todoTitle"), text: [head, ...entries].join("\n") };
}

// Files whose names the name check looks at.
export function namedFiles(records: readonly StatusRecord[]): StatusRecord[] {
  return records.filter((r) => {
    const kind = displayKind(r);
    return kind === "added" || kind === "untracked" || kind === "renamed";
  });
}

// The path as the name check reads it: relative to the first root when inside it.
export function relativeToRoot(record: Pick<StatusRecord, "path" | "relPath">, firstRoot: string | null): string {
  if (firstRoot) {
    const base = firstRoot.endsWith("/") ? firstRoot : `${firstRoot}/`;
    if (record.path.startsWith(base)) return record.path.slice(base.length);
  }
  return record.relPath;
}

// Files of the commit still in the working tree.
export function existingFiles(records: readonly StatusRecord[]): StatusRecord[] {
  return records.filter((r) => r.unstaged !== "deleted" && !(r.staged === "deleted" && r.unstaged === null));
}
