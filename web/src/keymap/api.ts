// Keymaps as the other areas and the roof use them: the keymap in force, its chords of an action, the
// key layers of the window and of a code editor.
export { displayChord, strokeOfEvent } from "./chords";
export { descriptorOf } from "./descriptors";
export { editorKeyLayer, ownClicks } from "./editorLayer";
export { chordsOfAction } from "./resolve";
export { currentKeymap, followKeymapSettings, platform } from "./store";
export { installWindowKeys } from "./windowLayer";

import { chordOfAction } from "./resolve";
import { displayChord } from "./chords";
import { currentKeymap, platform } from "./store";
import { WINDOW_SHORTCUTS } from "./windowLayer";

// The window's own shortcuts by action.
const OWN_BY_ACTION = new Map<string, string[]>();
for (const [c, id] of WINDOW_SHORTCUTS) OWN_BY_ACTION.set(id, [...(OWN_BY_ACTION.get(id) ?? []), c]);

// The chord a menu shows beside an action, in this platform's form: the window's own shortcut, else
// the keymap's.
export function shownChord(action: string): string | undefined {
  const own = OWN_BY_ACTION.get(action) ?? [];
  const c =
    own.find((x) => (platform === "macos") === x.includes("Meta")) ??
    own[0] ??
    chordOfAction(currentKeymap.get(), action);
  return c ? displayChord(c, platform) : undefined;
}
