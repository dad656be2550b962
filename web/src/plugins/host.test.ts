// @vitest-environment happy-dom
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { EMPTY_STATE, startNotifications, windowNotifications } from "../floor/notifications";
import type { PluginInfo } from "./api";
import { bindPluginEditor } from "./editorTarget";
import { handleHostMessage } from "./host";
import { INITIAL_STATE, pluginState } from "./store";

let stopNotices: () => void = () => {};
beforeEach(() => {
  stopNotices = startNotifications();
  pluginState.set({ ...INITIAL_STATE, plugins: [{ id: "scribe", name: "Scribe" } as PluginInfo] });
});
afterEach(() => {
  stopNotices();
  // Test files share their modules: the notices posted here must not reach another file's window.
  windowNotifications.set(EMPTY_STATE);
  pluginState.set(INITIAL_STATE);
  bindPluginEditor(null);
  document.body.innerHTML = "";
});

function editor(doc: string, ranges: [number, number][], readOnly = false): EditorView {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      selection: EditorSelection.create(ranges.map(([a, h]) => EditorSelection.range(a, h))),
      extensions: [EditorState.allowMultipleSelections.of(true)],
    }),
  });
  // The test document's focus handling would feed a selection change back into the update.
  view.focus = () => {};
  bindPluginEditor({ get: () => ({ view, path: "/w/a.txt", readOnly }), subscribe: () => () => {} });
  return view;
}

describe("what the plugin host asks of the window", () => {
  test("inserts at every selection with the cursor after, or replaces each and selects it", () => {
    const view = editor("one\ntwo\n", [
      [3, 3],
      [7, 7],
    ]);
    handleHostMessage({ type: "insertText", pluginId: "scribe", text: "!" });
    expect(view.state.doc.toString()).toBe("one!\ntwo!\n");
    expect(view.state.selection.ranges.map((r) => [r.from, r.to])).toEqual([
      [4, 4],
      [9, 9],
    ]);
    view.dispatch({ selection: EditorSelection.create([EditorSelection.range(0, 3), EditorSelection.range(5, 8)]) });
    handleHostMessage({ type: "replaceSelection", pluginId: "scribe", text: "X" });
    expect(view.state.doc.toString()).toBe("X!\nX!\n");
    expect(view.state.selection.ranges.map((r) => [r.from, r.to])).toEqual([
      [0, 1],
      [3, 4],
    ]);
  });

  test.each([
    ["no editor", null, "Scribe: no editor to insert into"],
    ["a read-only editor", true, "Scribe: the editor is read-only"],
  ])("with %s warns and changes nothing", (_what, readOnly, message) => {
    const view = readOnly === null ? null : editor("fixed", [[0, 0]], readOnly);
    handleHostMessage({ type: "insertText", pluginId: "scribe", text: "x" });
    expect(windowNotifications.get().message).toBe(message);
    if (view) expect(view.state.doc.toString()).toBe("fixed");
  });

  test("titles a plugin's notice with its name when it gives no title, in the plugins group", () => {
    handleHostMessage({ type: "notification", pluginId: "scribe", level: "error", title: "", body: "dry" });
    expect(windowNotifications.get().list[0]).toMatchObject({ group: "plugins", title: "Scribe", body: "dry" });
  });

  test("replaces a question of the same plugin and id, and queues agents' requests once each", () => {
    const q = { pluginId: "scribe", question: "size", text: "Which?", options: ["a", "b"], image: null };
    handleHostMessage({ type: "pluginQuestion", question: q });
    handleHostMessage({ type: "pluginQuestion", question: { ...q, text: "Which now?" } });
    expect(pluginState.get().questions.map((x) => x.text)).toEqual(["Which now?"]);
    const request = {
      requestId: "r1",
      op: "install" as const,
      path: "/p",
      plugin: { id: "x", name: "X", version: "1", hasCode: false, permissions: [] },
      thread: null,
    };
    handleHostMessage({ type: "agentRequest", ...request });
    handleHostMessage({ type: "agentRequest", ...request });
    expect(pluginState.get().agentRequests.map((r) => r.requestId)).toEqual(["r1"]);
  });
});
