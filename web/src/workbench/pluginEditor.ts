// The editor area sits above the plugins area, so the window hands the plugins its active editor.
import { activeEditor } from "../editor/service";
import { bindPluginEditor } from "../plugins/editorTarget";

bindPluginEditor({
  get: () => {
    const a = activeEditor.get();
    return a
      ? { view: a.view, path: `${a.ctx.root.replace(/\/+$/, "")}/${a.ctx.path}`, readOnly: a.ctx.readOnly }
      : null;
  },
  subscribe: activeEditor.subscribe,
});
