// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, test } from "vitest";
import { click, mount } from "../components/testing";
import {
  closeEditorPanel,
  editorPanels,
  openEditorPanel,
  registerEditorPanel,
  type EditorPanel,
} from "../floor/editorPanels";
import { setToolWindowOperations, storeVisibility } from "../floor/toolWindows";
import { Store } from "../state";
import { EditorPanelsWindow } from "./EditorPanelsWindow";

// The frame's side of it: which windows are shown.
const shownWindows = new Set<string>();
setToolWindowOperations({
  show: (id) => void shownWindows.add(id),
  hide: (id) => void shownWindows.delete(id),
  isVisible: (id) => shownWindows.has(id),
});

const panel = (id: string, extra: Partial<EditorPanel> = {}): EditorPanel => ({
  id,
  title: () => id[0].toUpperCase() + id.slice(1),
  View: () => <p>{`${id} body`}</p>,
  ...extra,
});

const gone: (() => void)[] = [];
const register = (p: EditorPanel) => {
  const off = registerEditorPanel(p);
  gone.push(off);
  return off;
};

afterEach(() => {
  act(() => gone.splice(0).forEach((off) => off()));
  shownWindows.clear();
  document.body.innerHTML = "";
});

const tabNames = () => [...document.querySelectorAll('[role="tab"]')].map((t) => t.textContent?.trim());
const shownBody = () => document.querySelector(".tw-editor-panel:not([hidden])")?.textContent;

describe("the editor panels", () => {
  test("open shows the window; closing the active one activates the one before it; the last hides it", () => {
    ["problems", "usages", "find"].forEach((id) => register(panel(id)));
    expect(openEditorPanel("nothing")).toBe(false);
    expect(shownWindows.has("editor-panels")).toBe(false);
    openEditorPanel("problems");
    openEditorPanel("usages");
    openEditorPanel("find");
    expect(shownWindows.has("editor-panels")).toBe(true);
    expect(editorPanels.get()).toMatchObject({ open: ["problems", "usages", "find"], active: "find" });
    openEditorPanel("usages");
    closeEditorPanel("usages");
    expect(editorPanels.get()).toMatchObject({ open: ["problems", "find"], active: "problems" });
    closeEditorPanel("problems");
    expect(editorPanels.get().active).toBe("find");
    closeEditorPanel("find");
    expect(editorPanels.get()).toMatchObject({ open: [], active: null });
    expect(shownWindows.has("editor-panels")).toBe(false);
  });

  test("a panel follows its area's store both ways, and unregistering closes it", () => {
    const results = new Store<string | null>(null);
    const off = register(
      panel("find", {
        visibility: storeVisibility(
          results,
          (v) => v !== null,
          () => null,
        ),
      }),
    );
    register(panel("problems"));
    act(() => results.set("3 matches"));
    expect(editorPanels.get()).toMatchObject({ open: ["find"], active: "find" });
    openEditorPanel("problems");
    // Something new from its area brings it to the front again.
    act(() => results.set("5 matches"));
    expect(editorPanels.get().active).toBe("find");
    closeEditorPanel("find");
    expect(results.get()).toBe(null);
    act(() => results.set("1 match"));
    act(() => results.set(null));
    expect(editorPanels.get().open).toEqual(["problems"]);
    act(() => results.set("2 matches"));
    act(() => off());
    expect(editorPanels.get().open).toEqual(["problems"]);
    expect(editorPanels.get().registry.find).toBeUndefined();
  });

  test("the window: nothing open says so; tabs with badges select and close panels", () => {
    mount(<EditorPanelsWindow />);
    expect(document.body.textContent).toBe("Nothing to show here yet.");
    act(() => {
      register(panel("problems", { icon: "warn", useBadge: () => 3 }));
      register(panel("usages"));
    });
    act(() => void openEditorPanel("problems"));
    act(() => void openEditorPanel("usages"));
    expect(document.querySelector('[role="tablist"]')?.getAttribute("aria-label")).toBe("Editor panels");
    expect(tabNames()).toEqual(["Problems3", "Usages"]);
    expect(shownBody()).toBe("usages body");
    click(document.querySelectorAll('[role="tab"]')[0]);
    expect(shownBody()).toBe("problems body");
    click(document.querySelector('[aria-label="Close Problems"]')!);
    expect(tabNames()).toEqual(["Usages"]);
    expect(shownBody()).toBe("usages body");
  });
});
