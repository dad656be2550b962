// The retake a task of the pending tasks view offers: the diagnosis of the ended engine run over its
// identifier with the greatest ordinal, asked once per run. A failed ask (the engine slow to answer,
// a busy machine) is asked again a few times while the task shows, and when it shows next.
import { useEffect } from "react";
import { Store, useStore } from "../state";
import { retakeDiagnose, type Diagnosis, type RunRecord } from "./api";
import { isLive } from "./badge";
import { retakeDialog } from "./store";
import { runStore } from "./store";

// null: no diagnosis (or the ask failed), so the task offers no retake.
const diagnosed = new Store<Readonly<Record<number, Diagnosis | null>>>({});
const asked = new Set<number>();
// The failed asks of a run so far; a change asks again.
const failures = new Store<Readonly<Record<number, number>>>({});
/** @testOnly */
export const RETRY_MS = 1000;
/** @testOnly */
export const RETRIES = 4;

/** @testOnly */
export function latestEndedRun(runs: readonly RunRecord[], identifier: string): RunRecord | undefined {
  let latest: RunRecord | undefined;
  for (const run of runs)
    if (run.kind === "drovik" && run.identifier === identifier && !isLive(run))
      if (!latest || run.ordinal > latest.ordinal) latest = run;
  return latest;
}

export function useTaskRetake(identifier: string): Diagnosis | null {
  const runs = useStore(runStore);
  const all = useStore(diagnosed);
  const failed = useStore(failures);
  const ordinal = latestEndedRun(runs, identifier)?.ordinal;
  const attempt = ordinal === undefined ? 0 : (failed[ordinal] ?? 0);
  useEffect(() => {
    if (ordinal === undefined || asked.has(ordinal)) return;
    asked.add(ordinal);
    retakeDiagnose(ordinal).then(
      (d) => diagnosed.update((m) => ({ ...m, [ordinal]: d ?? null })),
      () => {
        diagnosed.update((m) => ({ ...m, [ordinal]: null }));
        const again = () => {
          asked.delete(ordinal);
          failures.update((m) => ({ ...m, [ordinal]: attempt + 1 }));
        };
        // Past the last retry it is asked again only when the task shows next.
        if (attempt < RETRIES) setTimeout(again, RETRY_MS * 2 ** attempt);
        else asked.delete(ordinal);
      },
    );
  }, [ordinal, attempt]);
  return ordinal === undefined ? null : (all[ordinal] ?? null);
}

export function openRetake(diagnosis: Diagnosis): void {
  retakeDialog.set(diagnosis);
}
