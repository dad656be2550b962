// A run's badge in the rail: its icon, tone and label, and the most urgent run of a development.
import { text } from "../i18n";
import type { RunRecord } from "./api";

type Tone = "info" | "ok" | "warn" | "error";

interface RunBadge {
  icon: string;
  tone: Tone;
  label: string;
}

const ENDED: Record<number, { icon: string; tone: Tone; key: string }> = {
  0: { icon: "drovik-approved", tone: "ok", key: "run.drovikApproved" },
  10: { icon: "drovik-escalated", tone: "warn", key: "run.drovikEscalated" },
  11: { icon: "drovik-no-convergence", tone: "warn", key: "run.drovikNoConvergence" },
  12: { icon: "drovik-cancelled", tone: "warn", key: "run.drovikCancelled" },
  14: { icon: "drovik-uncommitted", tone: "warn", key: "run.drovikUncommitted" },
  20: { icon: "drovik-phase-failed", tone: "error", key: "run.drovikPhaseFailed" },
};
const BROKEN = { icon: "drovik-broken", tone: "error" as Tone, key: "run.drovikBroken" };

export const isLive = (run: RunRecord) => run.exitCode === undefined;

export function runBadge(run: RunRecord): RunBadge {
  if (isLive(run)) return { icon: "drovik-running", tone: "info", label: text("run.drovikMarkRunning") };
  const code = run.exitCode ?? null;
  const row = (code !== null && ENDED[code]) || BROKEN;
  return {
    icon: row.icon,
    tone: row.tone,
    label: text("run.drovikMarkOf", { result: text(row.key), code: code === null ? text("run.signal") : String(code) }),
  };
}

// Live runs are the most urgent, then the broken ones (20 among them), then those handed back to the
// user, then approved ones.
function urgency(run: RunRecord): number {
  if (isLive(run)) return 3;
  const code = run.exitCode ?? null;
  if (code === 0) return 0;
  if (code === 10 || code === 11 || code === 12 || code === 14) return 1;
  return 2;
}

// The most urgent of the runs given in the development's thread order; the first wins a tie.
export function mostUrgent(runs: readonly (RunRecord | undefined)[]): RunRecord | undefined {
  let best: RunRecord | undefined;
  for (const run of runs) if (run && (!best || urgency(run) > urgency(best))) best = run;
  return best;
}
