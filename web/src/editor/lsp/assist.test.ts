import { completionStatus } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeEventStream, setIpcContext } from "../../ipc";
import type { EditorContext } from "../service";
import type { ServerInfo } from "./api";
import { assistExtensions } from "./assist";
import { LanguageContext } from "./context";

// The feature settings are read from the back end: none here, so the defaults hold.
beforeAll(() => {
  const fetch = async (url: string) =>
    url.includes("/__ipc/events")
      ? new Response(new ReadableStream(), { status: 200 })
      : new Response("{}", { status: 200 });
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
});
afterAll(() => {
  closeEventStream();
  setIpcContext(null);
});

const ctx = (large = false): EditorContext => ({
  doc: 1,
  path: "/w/main.js",
  root: "/w",
  threadId: "t-assist",
  language: "javascript",
  uiMode: null,
  readOnly: false,
  large,
  virtual: false,
  isDirty: () => false,
});

const server = (status: ServerInfo["status"], offers?: string[]): ServerInfo => ({
  id: 1,
  name: "tsserver",
  root: "/w",
  languages: ["javascript"],
  status,
  offers,
});

// A context as the view's servers would leave it: ready when one of them serves.
function context(servers: ServerInfo[], large = false): LanguageContext {
  const lc = new LanguageContext(ctx(large));
  (lc as unknown as { servers: ServerInfo[] }).servers = servers;
  lc.ready = servers.some((s) => s.status === "ready" || s.status === "busy");
  return lc;
}

const typed = (lc: LanguageContext) => {
  const doc = "const value = 1;\nval";
  const state = EditorState.create({ doc, selection: { anchor: doc.length }, extensions: assistExtensions(lc) });
  return state.update({
    changes: { from: doc.length, insert: "u" },
    selection: { anchor: doc.length + 1 },
    userEvent: "input.type",
  }).state;
};

describe("the server's completion source at the caret", () => {
  // Each: the document's servers, whether the document is too large for them, and whether the
  // typed letter asks the server's source (CodeMirror then runs it and dispatches its answer).
  const cases: [string, ServerInfo[], boolean, boolean][] = [
    ["no server", [], false, false],
    ["a server still starting", [server("starting")], false, false],
    ["a ready server", [server("ready")], false, true],
    ["a busy server", [server("busy")], false, true],
    ["a ready server that has not said what it offers", [server("ready")], false, true],
    ["a ready server that offers completion", [server("ready", ["completionProvider"])], false, true],
    ["a ready server without completion", [server("ready", ["hoverProvider"])], false, false],
    ["a ready server, the document too large for it", [server("ready")], true, false],
  ];
  it.each(cases)("%s", (_name, servers, large, asked) => {
    const state = typed(context(servers, large));
    expect(state.languageDataAt("autocomplete", state.selection.main.head)).toHaveLength(asked ? 1 : 0);
    expect(completionStatus(state)).toBe(asked ? "pending" : null);
  });

  it("is asked from the next key on once a server is ready", () => {
    const lc = context([]);
    const before = typed(lc);
    expect(completionStatus(before)).toBe(null);
    (lc as unknown as { servers: ServerInfo[] }).servers = [server("ready")];
    lc.ready = true;
    const head = before.selection.main.head;
    const after = before.update({
      changes: { from: head, insert: "e" },
      selection: { anchor: head + 1 },
      userEvent: "input.type",
    }).state;
    expect(completionStatus(after)).toBe("pending");
  });
});
