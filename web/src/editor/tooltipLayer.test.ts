// @vitest-environment happy-dom
// A view's tooltips in the page's layer: outside the view, with the view's font settings, and gone
// with the view.
import { afterEach, expect, test } from "vitest";
import { Compartment, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { shownTip } from "./tooltipTesting";
import { TOOLTIP_LAYER, tooltipsInLayer } from "./tooltipLayer";

const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  document.body.innerHTML = "";
});

function viewWith(style: Compartment, css: string): EditorView {
  const view = new EditorView({
    state: EditorState.create({
      doc: "int x;",
      extensions: [style.of(EditorView.editorAttributes.of({ style: css })), tooltipsInLayer(), shownTip],
    }),
    parent: document.body.appendChild(document.createElement("div")),
  });
  views.push(view);
  return view;
}

test("the tooltips are drawn in the layer, in a box of the view's own that takes its font settings", async () => {
  const style = new Compartment();
  const view = viewWith(style, "--cm-font-family: Mono; --cm-line-height: 25px");
  const other = viewWith(new Compartment(), "--cm-line-height: 19px");
  await frame();
  const shown = document.querySelectorAll<HTMLElement>(".test-tip");
  expect(shown).toHaveLength(2);
  for (const t of shown) {
    expect(t.closest(".cm-editor")).toBeNull();
    expect(t.closest(`body > .${TOOLTIP_LAYER}`)).not.toBeNull();
  }
  expect(document.querySelectorAll(`.${TOOLTIP_LAYER}`)).toHaveLength(1);
  const box = view.dom.ownerDocument.querySelector<HTMLElement>(`.${TOOLTIP_LAYER}`)!.children[0] as HTMLElement;
  expect(box.style.getPropertyValue("--cm-font-family")).toBe("Mono");
  expect(box.style.getPropertyValue("--cm-line-height")).toBe("25px");
  // The container CodeMirror makes in the box has the view's theme classes.
  expect(box.firstElementChild!.className).toBe(view.themeClasses);

  view.dispatch({ effects: style.reconfigure(EditorView.editorAttributes.of({ style: "--cm-line-height: 30px" })) });
  await frame();
  expect(box.style.getPropertyValue("--cm-line-height")).toBe("30px");
  expect(box.style.getPropertyValue("--cm-font-family")).toBe("");
  expect(
    (document.querySelector(`.${TOOLTIP_LAYER}`)!.children[1] as HTMLElement).style.getPropertyValue(
      "--cm-line-height",
    ),
  ).toBe("19px");

  other.destroy();
  expect(document.querySelectorAll(".test-tip")).toHaveLength(1);
  expect(document.querySelector(`.${TOOLTIP_LAYER}`)!.children).toHaveLength(1);
  view.destroy();
  expect(document.querySelectorAll(".test-tip")).toHaveLength(0);
  expect(document.querySelector(`.${TOOLTIP_LAYER}`)!.children).toHaveLength(0);
});
