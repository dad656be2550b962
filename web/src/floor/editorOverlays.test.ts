import { expect, test } from "vitest";
import { editorBanners, editorOverlays, registerEditorBanner, registerEditorOverlay } from "./editorOverlays";

const View = () => null;

test("overlays and banners are drawn by order, a later one with the same id replaces the earlier", () => {
  for (const [store, register] of [
    [editorOverlays, registerEditorOverlay],
    [editorBanners, registerEditorBanner],
  ] as const) {
    const offs = [
      register({ id: "b", View }),
      register({ id: "a", order: 150, View }),
      register({ id: "c", order: 10, View }),
    ];
    expect(store.get().map((e) => e.id)).toEqual(["c", "b", "a"]);
    const again = register({ id: "c", order: 200, View });
    expect(store.get().map((e) => e.id)).toEqual(["b", "a", "c"]);
    // The replaced registration's removal leaves its successor in place.
    offs[2]();
    expect(store.get().map((e) => e.id)).toEqual(["b", "a", "c"]);
    again();
    offs[0]();
    offs[1]();
    expect(store.get()).toEqual([]);
  }
});
