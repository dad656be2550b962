// What the keymap hears from the other areas and tells them: the editor's and version control's
// context keys, every action run (for the plugins that listen for usage), the chords menus show.
import { actionsChanged, onActionInvoked, setContextKey, setShortcutLookup } from "../floor/actions";
import { usage } from "../plugins";
import { editorContextKeys } from "../vcs/actions/context";
import { vcsContextKeys } from "../vcs/refresh";
import { shownChord } from "./api";
import { currentKeymap } from "./store";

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
