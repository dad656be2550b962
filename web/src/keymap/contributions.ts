// What the keymap hears from the other areas: the editor's and version control's context keys, and
// every action run, for the plugins that listen for usage.
import { onActionInvoked, setContextKey } from "../floor/actions";
import { usage } from "../plugins";
import { editorContextKeys } from "../vcs/actions/context";
import { vcsContextKeys } from "../vcs/refresh";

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
