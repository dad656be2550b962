// For unit tests: a tooltip shown at the document's start from the first state on, its content a
// `div.test-tip` with a button (a change marker's tooltip has buttons).
import { StateField } from "@codemirror/state";
import { showTooltip, type Tooltip } from "@codemirror/view";

/** @testOnly */
export const shownTip = StateField.define<Tooltip | null>({
  create: () => ({
    pos: 0,
    create: () => {
      const dom = document.createElement("div");
      dom.className = "test-tip";
      dom.append(document.createElement("button"));
      return { dom };
    },
  }),
  update: (v) => v,
  provide: (f) => showTooltip.from(f),
});
