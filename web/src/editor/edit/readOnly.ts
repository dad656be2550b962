// Make File Read-only / Writable: what the status bar's read-only widget does, as an action.
import { registerAction } from "../../floor/actions";
import { text } from "../../i18n";
import { modelById } from "../manager";
import { activeEditor } from "../service";
import { changeWritable } from "../StatusItems";

const activeModel = () => {
  const a = activeEditor.get();
  const model = a ? modelById(a.ctx.doc) : null;
  return model && !model.closed && !model.virtual && !model.getMeta().closedForDeletion ? model : null;
};

registerAction({
  id: "ToggleReadOnlyAttribute",
  get title() {
    return text("editor.action.toggleReadOnly");
  },
  when: "hasEditor",
  enabled: () => activeModel() !== null,
  run: () => {
    const model = activeModel();
    if (model) changeWritable(model, model.getMeta().readOnly);
  },
});
