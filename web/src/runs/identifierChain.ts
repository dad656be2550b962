// The chain of one task identifier as the task views offer it: what blocks it now, and opening its
// confirmation or the dialog that asks how it gets built.
import { launchSetsState } from "../developments/store";
import { Store, useStore } from "../state";
import { chainConfirm, identifiersInFlight } from "./store";
import { identifierBlock, launchingIdentifiers } from "./chain";
import { runStore } from "./store";
import { pilots } from "./pilotRuntime";

// The tasks whose launch from the mode dialog is in flight.
export const tasksLaunching = new Store<ReadonlySet<number>>(new Set());

export function markTaskLaunching(taskId: number, on: boolean): void {
  tasksLaunching.update((s) => {
    const next = new Set(s);
    if (on) next.add(taskId);
    else next.delete(taskId);
    return next;
  });
}

export type IdentifierChainBlock = (taskId: number, identifier: string, realized: boolean) => string | null;

// The first reason that blocks an identifier's chain, redrawn as its launches move.
export function useIdentifierChainBlock(): IdentifierChainBlock {
  const inFlight = useStore(identifiersInFlight);
  const runs = useStore(runStore);
  const launchingTasks = useStore(tasksLaunching);
  const sets = useStore(launchSetsState);
  const launching = launchingIdentifiers(inFlight, runs);
  return (taskId, identifier, realized) =>
    identifierBlock({
      identifier,
      taskLaunching: launchingTasks.has(taskId),
      launching,
      realized,
      setsKnown: sets.sets !== null && sets.sets !== undefined,
    });
}

export function openIdentifierChain(taskId: number, identifier: string): void {
  chainConfirm.set({ kind: "identifier", taskId, identifier });
}

// The identifiers being implemented right now: a chain of theirs is launching or live, or the
// development's pilot handed them to a session.
export function useImplementing(developmentId: string | undefined): ReadonlySet<string> {
  const inFlight = useStore(identifiersInFlight);
  const runs = useStore(runStore);
  const pilot = useStore(pilots)[developmentId ?? ""];
  const out = launchingIdentifiers(inFlight, runs);
  if (pilot)
    for (const [id, task] of Object.entries(pilot.tasks))
      if (task.status === "delivering" || task.status === "delivered") out.add(id);
  return out;
}
