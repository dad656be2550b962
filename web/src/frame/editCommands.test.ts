// @vitest-environment happy-dom
import { afterEach, expect, test } from "vitest";
import { history } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { shownTip } from "../editor/tooltipTesting";
import { TOOLTIP_LAYER, tooltipsInLayer } from "../editor/tooltipLayer";
import { applyEdit, REPEAT_GUARD_MS, RepeatGuard } from "./editCommands";

test("undo and redo from the native menu right after the page's own shortcut are dropped", () => {
  const guard = new RepeatGuard();
  expect(guard.accept("undo", 0)).toBe(true);
  guard.handledByPage("undo", 1000);
  expect(guard.accept("undo", 1000 + REPEAT_GUARD_MS - 1)).toBe(false);
  // The other command, and anything that is not undo or redo, pass.
  expect(guard.accept("redo", 1001)).toBe(true);
  expect(guard.accept("copy", 1001)).toBe(true);
  expect(guard.accept("undo", 1000 + REPEAT_GUARD_MS)).toBe(true);
});

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  document.body.innerHTML = "";
});

test("undo with the focus on a button of an editor's tooltip goes to that editor", async () => {
  const made = () => {
    const view = new EditorView({
      state: EditorState.create({ doc: "int x;", extensions: [tooltipsInLayer(), shownTip, history()] }),
      parent: document.body.appendChild(document.createElement("div")),
    });
    views.push(view);
    view.dispatch({ changes: { from: 0, insert: "// " }, userEvent: "input.type" });
    return view;
  };
  const [one, two] = [made(), made()];
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const buttons = document.querySelectorAll<HTMLButtonElement>(`.${TOOLTIP_LAYER} button`);
  expect(buttons).toHaveLength(2);
  buttons[1].focus();
  applyEdit("undo");
  await expect.poll(() => two.state.doc.toString()).toBe("int x;");
  expect(one.state.doc.toString()).toBe("// int x;");
});
