// The engine entries of a thread's menu: Run / Stop / Resume, whether they show, and the reason that
// blocks them.
import { text } from "../i18n";

export interface Preferences {
  drovikarExe?: unknown;
  drovikarExeFound?: unknown;
  drovikarExeMissing?: unknown;
}

/** @testOnly */
export interface EntryFacts {
  name: string;
  deleting: boolean;
  live: boolean;
  // Another engine run of the thread (its specification test, say) is live.
  otherLive?: boolean;
  resumable: boolean;
  prefs: Preferences | null;
  // The worktrees of the thread's roots whose role is `governed`.
  governed: readonly string[];
}

interface EngineEntry {
  id: "run" | "stop" | "resume";
  label: string;
  ariaLabel: string;
  disabled: boolean;
}

const set = (v: unknown) => typeof v === "string" && v.trim() !== "";

// Why no engine can be started: none known, or the declared one is missing.
export function exeReason(prefs: Preferences | null): "whyNoExe" | "whyExeMissing" | null {
  if (!set(prefs?.drovikarExe) && !set(prefs?.drovikarExeFound)) return "whyNoExe";
  if (prefs?.drovikarExeMissing === true) return "whyExeMissing";
  return null;
}

export function exeBlock(prefs: Preferences | null): string | null {
  const reason = exeReason(prefs);
  if (reason === "whyNoExe") return text("identifierRun.whyNoExe");
  if (reason === "whyExeMissing")
    return text("identifierRun.whyExeMissing", { path: String(prefs?.drovikarExe ?? "") });
  return null;
}

// The first reason that blocks a run, or null.
/** @testOnly */
export function runBlock(f: EntryFacts): string | null {
  if (f.deleting) return text("thread.drovikWhyDeleting");
  const exe = exeBlock(f.prefs);
  if (exe) return exe;
  if (f.governed.length === 0) return text("identifierRun.whyNoGovernedRoot");
  if (f.governed.length > 1) return text("identifierRun.whyGovernedRootAmbiguous");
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
    // Resuming also waits for any run of the thread that is still live.
    const resumeBlock = block ?? (f.otherLive ? text("identifierRun.whyLive") : null);
    out.push({
      id: "resume",
      label: text("thread.drovikResume"),
      ariaLabel: resumeBlock
        ? text("thread.drovikResumeBlocked", { name: f.name, reason: resumeBlock })
        : text("thread.drovikResumeOf", { name: f.name }),
      disabled: resumeBlock !== null,
    });
  }
  return out;
}

// The thread's role writes the governed repository: its role is found among the roles of the
// project's launch sets, and that role's `writes` include `governed`.
export const writesGoverned = (
  role: string | undefined,
  sets: readonly { roles: readonly { role: string; writes: readonly string[] }[] }[],
) => roleWrites(role, sets, "governed");

/** @testOnly */
export interface TestFacts {
  name: string;
  deleting: boolean;
  live: boolean;
  // The governance engine's status: its version (null when absent) and whether it can test.
  engine: { version: string | null; testAvailable: boolean; testMinimum: string } | null;
  hasGovernanceRoot: boolean;
}

interface TestEntry {
  id: "test" | "testStop" | "installEngine" | "updateEngine";
  label: string;
  ariaLabel: string;
  disabled: boolean;
}

// The specification test of a thread that writes the governance repository, and, when the engine
// is what blocks it, the entry that installs or updates it.
export function testEntries(f: TestFacts): TestEntry[] {
  if (f.live)
    return [
      {
        id: "testStop",
        label: text("thread.testSpecStop"),
        ariaLabel: text("thread.testSpecStopOf", { name: f.name }),
        disabled: false,
      },
    ];
  const version = f.engine?.version ?? null;
  let block: string | null = null;
  let fix: TestEntry["id"] | null = null;
  if (f.deleting) block = text("thread.drovikWhyDeleting");
  else if (version === null) {
    block = text("thread.testWhyNoEngine");
    fix = "installEngine";
  } else if (!f.engine?.testAvailable) {
    block = text("thread.testWhyOld", { found: version, minimum: f.engine?.testMinimum ?? "" });
    fix = "updateEngine";
  } else if (!f.hasGovernanceRoot) block = text("thread.testWhyNoRoot");
  const out: TestEntry[] = [
    {
      id: "test",
      label: text("thread.testSpec"),
      ariaLabel: block
        ? text("thread.testSpecBlocked", { name: f.name, reason: block })
        : text("thread.testSpecOf", { name: f.name }),
      disabled: block !== null,
    },
  ];
  if (fix) {
    const label = text(fix === "installEngine" ? "engine.installEngine" : "engine.updateEngine");
    out.push({ id: fix, label, ariaLabel: label, disabled: false });
  }
  return out;
}

// The role writes the repository of that kind (`governed` or `governance`).
export function roleWrites(
  role: string | undefined,
  sets: readonly { roles: readonly { role: string; writes: readonly string[] }[] }[],
  what: string,
): boolean {
  if (!role) return false;
  return sets.some((s) => s.roles.some((r) => r.role === role && r.writes.includes(what)));
}
