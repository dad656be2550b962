// The machine preferences fields the Drovikar page writes, and its writes one after another: each
// reads the whole record, changes one field and saves the record back.
import { preferencesLoad, preferencesSave } from "../api";

type Prefs = Record<string, unknown>;

// An empty path removes the field.
export function withEngine(prefs: Prefs, path: string): Prefs {
  const { drovikarExe: _old, ...rest } = prefs;
  return path.trim() === "" ? rest : { ...rest, drovikarExe: path };
}

// Absent means on: only off is stored.
export function withKeepAwake(prefs: Prefs, on: boolean): Prefs {
  const { keepAwakeDuringRuns: _old, ...rest } = prefs;
  return on ? rest : { ...rest, keepAwakeDuringRuns: false };
}

let queue: Promise<unknown> = Promise.resolve();

// Answers the record as read again after the save.
export function changePreferences(edit: (p: Prefs) => Prefs): Promise<Prefs> {
  const next = queue.then(async () => {
    await preferencesSave(edit(await preferencesLoad()));
    return preferencesLoad();
  });
  // eslint-disable-next-line tarnwick/no-swallowed-catch -- the caller sees the failure; the queue only waits for it
  queue = next.catch(() => undefined);
  return next;
}
