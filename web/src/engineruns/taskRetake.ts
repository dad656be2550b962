// The retake a task of the pending tasks view offers: the diagnosis of the ended engine run over its
// identifier with the greatest ordinal, asked once per run.
import { useEffect } from "react";
import { Store, useStore } from "../state";
import { retakeDiagnose, type Diagnosis, type RunRecord } from "./api";
import { isLive } from "./badge";
import { retakeDialog } from "./RetakeDialog";
import { runStore } from "./store";

// null: no diagnosis (or the ask failed), so the task offers no retake.
const diagnosed = new Store<Readonly<Record<number, Diagnosis | null>>>({});
const asked = new Set<number>();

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
  const ordinal = latestEndedRun(runs, identifier)?.ordinal;
  useEffect(() => {
    if (ordinal === undefined || asked.has(ordinal)) return;
    asked.add(ordinal);
    retakeDiagnose(ordinal).then(
      (d) => diagnosed.update((m) => ({ ...m, [ordinal]: d ?? null })),
      () => {
        // A failed ask (the engine slow to answer, say) is asked again when the task shows next.
        asked.delete(ordinal);
        diagnosed.update((m) => ({ ...m, [ordinal]: null }));
      },
    );
  }, [ordinal]);
  return ordinal === undefined ? null : (all[ordinal] ?? null);
}

export function openRetake(diagnosis: Diagnosis): void {
  retakeDialog.set(diagnosis);
}
