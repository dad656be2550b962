// What the keymap hears from the other areas and tells them: the editor's and version control's
// context keys, every action run (for the plugins that listen for usage), the chords menus show.
import {
  actionsChanged,
  actionsSettled,
  invokeAction,
  isActionRegistered,
  listActions,
  onActionInvoked,
  setContextKey,
  setShortcutLookup,
  type Via,
} from "../floor/actions";
import { usage } from "../plugins";
import { editorContextKeys } from "../vcs/actions/context";
import { vcsContextKeys } from "../vcs/refresh";
import { shownChord } from "./api";
import { builtinKeymaps } from "./presets";
import { currentKeymap } from "./store";
import { unhandledBindings } from "./unhandled";

function publishEditorKeys(): void {
  const k = editorContextKeys.get();
  setContextKey("hasEditor", k.hasEditor);
  setContextKey("editorReadOnly", k.editorReadOnly);
}

function publishVcsKeys(): void {
  const k = vcsContextKeys.get();
  setContextKey("vcsAvailable", k.vcsAvailable);
  setContextKey("vcsOperation", k.vcsOperation);
}

publishEditorKeys();
publishVcsKeys();
editorContextKeys.subscribe(publishEditorKeys);
vcsContextKeys.subscribe(publishVcsKeys);
onActionInvoked((id, via) => usage("action.invoked", { id, via }));
// Menus show the keymap's chords, and draw again when it is resolved anew.
setShortcutLookup(shownChord);
currentKeymap.subscribe(actionsChanged);

// For the browser tests: the registry's actions, the last ones run, the end of the work they
// started, the keymap in force, and the shipped keymaps' bindings of actions the registry does not
// hold (with `planted` keymaps checked beside them).
const lastInvoked: string[] = [];
onActionInvoked((id) => {
  lastInvoked.push(id);
  if (lastInvoked.length > 50) lastInvoked.shift();
});
interface PlantedKeymap {
  id: string;
  bindings: [string, string][];
  shared?: [string, string][];
}
(globalThis as unknown as { __tarnwickKeys?: unknown }).__tarnwickKeys = {
  actions: () => listActions().map((a) => a.id),
  invoked: () => lastInvoked.splice(0),
  // Runs an action as a call from the channel named (a call from outside the window, say).
  run: (id: string, via: Via) => invokeAction(id, { via }).ran,
  settled: (ids: string[]) => actionsSettled(ids),
  keymap: () => {
    const k = currentKeymap.get();
    return { id: k.id, chords: [...k.chords], shared: [...k.shared] };
  },
  unhandled: (planted: readonly PlantedKeymap[] = []) =>
    unhandledBindings(
      [
        ...builtinKeymaps(),
        ...planted.map((p) => ({ id: p.id, bindings: new Map(p.bindings), shared: new Map(p.shared ?? []) })),
      ],
      isActionRegistered,
    ),
};
