// What the import dialog decides from the engine's report and the outcome: whether and how it can be
// confirmed, what it says of the project, and the folder a missing repository may not be.
import type { ImportOutcome, ImportReport } from "./api";
import type { Say } from "./engine";

// The confirm button's label, or null when nothing can be done: a dirty repository that owes steps, an
// unreadable project file, or a model that names no project.
export function confirmLabel(report: ImportReport, say: Say): string | null {
  if (report.dirty && report.behind) return null;
  if (report.project.state === "unreadable") return null;
  const name = report.project.name ?? "";
  if (report.project.state === "none" && name === "") return null;
  if (report.project.state === "existing")
    return say(report.behind ? "importQuorrel.confirmAdaptAndOpen" : "importQuorrel.confirmOpen", { name });
  return say(report.behind ? "importQuorrel.confirmAdaptAndCreate" : "importQuorrel.confirmCreate", { name });
}

export function projectLine(report: ImportReport, say: Say): { text: string; warn: boolean } {
  const p = report.project;
  if (p.state === "unreadable")
    return { text: say("importQuorrel.unreadable", { reason: p.reason ?? "" }), warn: true };
  if (p.state === "none")
    return p.name
      ? { text: say("importQuorrel.willCreate", { name: p.name }), warn: false }
      : { text: say("importQuorrel.noName"), warn: true };
  return {
    text: say(p.alreadyOpen ? "importQuorrel.willOpenAlready" : "importQuorrel.willOpen", { name: p.name ?? "" }),
    warn: false,
  };
}

export function outcomeLines(outcome: ImportOutcome, say: Say): { text: string; warn: boolean }[] {
  const name = outcome.project.name;
  const lines = [
    { text: say(outcome.adapted ? "importQuorrel.adapted" : "importQuorrel.nothingToAdapt"), warn: false },
  ];
  if (outcome.project.duplicateOf)
    lines.push({ text: say("importQuorrel.clash", { other: outcome.project.duplicateOf }), warn: true });
  else
    lines.push({
      text: say(
        outcome.opened === "created"
          ? "importQuorrel.created"
          : outcome.opened === "alreadyOpen"
            ? "importQuorrel.alreadyOpen"
            : "importQuorrel.opened",
        { name },
      ),
      warn: false,
    });
  return lines;
}

// Two folders are the same one with their trailing separators ignored.
export function sameFolder(a: string, b: string): boolean {
  const bare = (p: string) => (p.length > 1 ? p.replace(/[\\/]+$/, "") : p);
  return bare(a) === bare(b);
}
