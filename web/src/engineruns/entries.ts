// The engine entries of a thread's menu: Run / Stop / Resume, whether they show, and the reason that
// blocks them.
import { text } from "../i18n";

export interface Preferences {
  drovikarExe?: unknown;
  drovikarExeFound?: unknown;
  drovikarExeMissing?: unknown;
}

export interface EntryFacts {
  name: string;
  deleting: boolean;
  live: boolean;
  resumable: boolean;
  prefs: Preferences | null;
  // The worktrees of the thread's roots whose role is `governed`.
  governed: readonly string[];
}

export interface EngineEntry {
  id: "run" | "stop" | "resume";
  label: string;
  ariaLabel: string;
  disabled: boolean;
}

const set = (v: unknown) => typeof v === "string" && v.trim() !== "";

// The first reason that blocks a run, or null.
export function runBlock(f: EntryFacts): string | null {
  if (f.deleting) return text("thread.drovikWhyDeleting");
  if (!set(f.prefs?.drovikarExe) && !set(f.prefs?.drovikarExeFound)) return text("thread.drovikWhyNoExe");
  if (f.prefs?.drovikarExeMissing === true)
    return text("thread.drovikWhyExeMissing", { path: String(f.prefs.drovikarExe ?? "") });
  if (f.governed.length === 0) return text("thread.drovikWhyNoGoverned");
  if (f.governed.length > 1) return text("thread.drovikWhyManyGoverned");
  return null;
}

export function engineEntries(f: EntryFacts): EngineEntry[] {
  const out: EngineEntry[] = [];
  const block = runBlock(f);
  if (f.live) {
    out.push({
      id: "stop",
      label: text("thread.drovikStop"),
      ariaLabel: text("thread.drovikStopOf", { name: f.name }),
      disabled: false,
    });
  } else if (!f.resumable) {
    out.push({
      id: "run",
      label: text("thread.drovikRun"),
      ariaLabel: block
        ? text("thread.drovikRunBlocked", { name: f.name, reason: block })
        : text("thread.drovikRunOf", { name: f.name }),
      disabled: block !== null,
    });
  }
  if (f.resumable && !f.live) {
    out.push({
      id: "resume",
      label: text("thread.drovikResume"),
      ariaLabel: block
        ? text("thread.drovikResumeBlocked", { name: f.name, reason: block })
        : text("thread.drovikResumeOf", { name: f.name }),
      disabled: block !== null,
    });
  }
  return out;
}

// The thread's role writes the governed repository: its role is found among the roles of the
// project's launch sets, and that role's `writes` include `governed`.
export function writesGoverned(
  role: string | undefined,
  sets: readonly { roles: readonly { role: string; writes: readonly string[] }[] }[],
): boolean {
  if (!role) return false;
  return sets.some((s) => s.roles.some((r) => r.role === role && r.writes.includes("governed")));
}
