// The version-control actions of the window: registered into the frame's action list while the
// window's version-control views are mounted, enabled over the context keys.
import { actionsChanged, registerAction } from "../../floor/actions";
import { showFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { vcsContextKeys } from "../refresh";
import { actionTargets, editorContextKeys, enabledIn, type ActionContext } from "./context";
import { HANDLERS } from "./handlers";
import { VCS_ACTIONS } from "./table";

export { actionDialog } from "./store";

function actionContext(): ActionContext {
  const { hasEditor, editorReadOnly } = editorContextKeys.get();
  return { ...vcsContextKeys.get(), hasEditor, editorReadOnly, hasTargets: actionTargets() !== null };
}

export function registerVcsActions(): () => void {
  const stops = VCS_ACTIONS.map((spec) => {
    const handler = HANDLERS[spec.id];
    return registerAction({
      id: spec.id,
      get title() {
        return text(spec.titleKey);
      },
      enabled: () => enabledIn(spec.when, actionContext()) && (handler?.also?.() ?? true),
      run: () => {
        void Promise.resolve(handler?.run()).catch(showFailure);
      },
    });
  });
  // The menus and the toolbar draw the actions again when what enables them changes.
  const stopKeys = vcsContextKeys.subscribe(actionsChanged);
  const stopEditor = editorContextKeys.subscribe(actionsChanged);
  return () => {
    stopKeys();
    stopEditor();
    stops.forEach((stop) => stop());
  };
}
