// The catalogue's actions that have no handler yet. The shipped keymaps leave their chords out: a
// key that ran nothing, or fell through to the editor's own command for it, would mislead. Building
// one of them means deleting its id here; its chords then come back as the keymap data gives them.

export const UNBUILT_ACTIONS: ReadonlySet<string> = new Set([
  // There is no debugger.
  "run.debug",
]);

export interface KeymapBindings {
  id: string;
  // chord → action id.
  bindings: ReadonlyMap<string, string>;
  shared: ReadonlyMap<string, string>;
}

export interface UnhandledBinding {
  keymap: string;
  chord: string;
  action: string;
}

// The bindings, primary and shared, of actions that `registered` does not know.
export function unhandledBindings(
  keymaps: readonly KeymapBindings[],
  registered: (id: string) => boolean,
): UnhandledBinding[] {
  const out: UnhandledBinding[] = [];
  for (const k of keymaps)
    for (const map of [k.bindings, k.shared])
      for (const [chord, action] of map) if (!registered(action)) out.push({ keymap: k.id, chord, action });
  return out;
}

// A list without the unbuilt actions.
export function withoutUnbuilt(map: ReadonlyMap<string, string>, unbuilt: ReadonlySet<string>): Map<string, string> {
  return new Map([...map].filter(([, action]) => !unbuilt.has(action)));
}
