// Keymaps as the other areas and the roof use them: the keymap in force, its chords of an action, the
// key layers of the window and of a code editor.
export { displayChord, normaliseChord, strokeOfEvent, type Platform } from "./chords";
export { ACTION_DESCRIPTORS, descriptorOf, type ActionDescriptor } from "./descriptors";
export { editorKeyLayer, type EditorLayerHost } from "./editorLayer";
export { BUILTIN_KEYMAPS, builtinKeymap, defaultKeymapId } from "./presets";
export { chordOfAction, chordsOfAction, resolveKeymap, type ResolvedKeymap } from "./resolve";
export { currentKeymap, followKeymapSettings, platform } from "./store";
export { installWindowKeys, WINDOW_SHORTCUTS } from "./windowLayer";

import { chordOfAction } from "./resolve";
import { displayChord } from "./chords";
import { currentKeymap, platform } from "./store";

// The chord a menu shows beside an action, in this platform's form.
export function shownChord(action: string): string | undefined {
  const c = chordOfAction(currentKeymap.get(), action);
  return c ? displayChord(c, platform) : undefined;
}
