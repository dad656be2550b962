// The editors' tooltips (completion lists, hovers, lint, parameter info) are drawn in one layer of
// the page outside every view, so the view can be laid out on its own (contained) at all times: a
// contained view would be the containing block of its fixed tooltips and clip them to the editor.
// Each view's tooltips sit in a box of their own in the layer, which takes the view's own custom
// properties (its font settings) as the tooltips inside the view inherited them; CodeMirror gives its
// container in that box the view's theme classes. The box goes with the view.
import type { Extension } from "@codemirror/state";
import { EditorView, tooltips, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { bodyBox } from "../components";

/** @testOnly */
export const TOOLTIP_LAYER = "editor-tooltips";

// A box names its view and the view names its box, so what acts on "the editor with the focus" (the
// Edit menu's undo and paste) finds the view from a button inside one of its tooltips.
let boxes = 0;

function customProperties(style: CSSStyleDeclaration): string[] {
  const names: string[] = [];
  for (let i = 0; i < style.length; i++) if (style.item(i).startsWith("--")) names.push(style.item(i));
  return names;
}

function copyCustomProperties(from: HTMLElement, to: HTMLElement): void {
  for (const name of customProperties(to.style)) to.style.removeProperty(name);
  for (const name of customProperties(from.style)) to.style.setProperty(name, from.style.getPropertyValue(name));
}

export function tooltipsInLayer(): Extension {
  const box = document.createElement("div");
  const id = `t${++boxes}`;
  box.dataset.tooltipsOf = id;
  return [
    tooltips({ parent: box }),
    EditorView.editorAttributes.of({ "data-tooltip-box": id }),
    ViewPlugin.fromClass(
      class {
        // The view writes its attributes after its plugins: they are read at its next measure. The
        // editor's theme sizes the tooltips' container by `--cm-font-size`, the view by its own style
        // too (a zoom): the container takes the size the view has.
        private readonly copy = {
          read: () => getComputedStyle(this.view.dom).fontSize,
          write: (size: string) => {
            copyCustomProperties(this.view.dom, box);
            box.style.setProperty("--cm-font-size", size);
          },
        };

        constructor(private readonly view: EditorView) {
          bodyBox(TOOLTIP_LAYER, view.dom.ownerDocument).append(box);
          view.requestMeasure(this.copy);
        }

        update(u: ViewUpdate): void {
          if (u.startState.facet(EditorView.editorAttributes) !== u.state.facet(EditorView.editorAttributes))
            u.view.requestMeasure(this.copy);
        }

        destroy(): void {
          box.remove();
        }
      },
    ),
  ];
}
