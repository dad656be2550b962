// Bindings whose action the registry does not hold: a key that ran nothing would mislead, so the
// shipped keymaps are checked against what the page registers.

interface KeymapBindings {
  id: string;
  // chord → action id.
  bindings: ReadonlyMap<string, string>;
  shared: ReadonlyMap<string, string>;
}

interface UnhandledBinding {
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
