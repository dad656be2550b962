// The editor area sits above the plugins area, so the window hands the plugins its active editor.
import { activeEditor } from "../editor/service";
import { fileOf } from "../editor/lsp/context";
import { bindPluginEditor } from "../plugins/editorTarget";

bindPluginEditor({
  get: () => {
    const a = activeEditor.get();
    return a
      ? // The document's path may already be absolute: joined onto the root it named no file.
        { view: a.view, path: fileOf(a.ctx).absolute, readOnly: a.ctx.readOnly }
      : null;
  },
  subscribe: activeEditor.subscribe,
});
