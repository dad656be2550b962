import { ChangeSet, Text } from "@codemirror/state";
import { afterEach, describe, expect, test, vi } from "vitest";
import { DocumentModel, REMOTE_TAKE_MS, type DocumentView } from "./document";
import { openedAnswer, quietHost } from "./openedFixture";

// A view that keeps its own text as the model tells it.
function viewOf(model: DocumentModel) {
  let text = model.text();
  const view: DocumentView = {
    applyChanges: (changes) => {
      text = changes.apply(text);
    },
    reconfigure: () => undefined,
    hasFocus: () => false,
    editorView: () => null,
  };
  model.slots.add(view);
  const type = (from: number, insert: string) => {
    const changes = ChangeSet.of([{ from, insert }], text.length);
    text = changes.apply(text);
    model.localEdit(changes, view);
  };
  const apply = (changes: ChangeSet) => void (text = changes.apply(text));
  return { view, type, apply, text: () => text.toString() };
}

// Document `id`, "one\ntwo\n" at version 1, its frame callbacks kept in `scheduled`.
const opened = (id: number, scheduled: (() => void)[]) =>
  new DocumentModel(openedAnswer(id, `/w/${id}.txt`, "one\ntwo\n"), quietHost, (run) => scheduled.push(run));

describe("a document opened as its text's lines", () => {
  test("holds the text they make, indents and banners as one opened from the whole text", () => {
    for (const source of ["", "one\n\ttwo\n", "no line feed at the end", "\uFEFFkept\n"]) {
      const { text: _text, ...rest } = openedAnswer(9, "/w/l.txt", source);
      const whole = new DocumentModel({ ...openedAnswer(9, "/w/l.txt", source), readOnly: true }, quietHost);
      const lines = new DocumentModel({ ...rest, readOnly: true, lines: source.split("\n") }, quietHost);
      expect(lines.text().toString(), source).toBe(source);
      expect(lines.getMeta(), source).toEqual(whole.getMeta());
      whole.dispose();
      lines.dispose();
    }
  });
});

describe("the back end's changes in the views", () => {
  test("reach the views after the frame, and an edit made before that keeps both", () => {
    const scheduled: (() => void)[] = [];
    const model = opened(7, scheduled);
    const a = viewOf(model);
    const b = viewOf(model);
    model.remote({ doc: 7, baseVersion: 1, version: 2, changes: [{ from: 0, to: 0, insert: "zero\n" }] });
    expect(model.text().toString()).toBe("zero\none\ntwo\n");
    expect(a.text()).toBe("one\ntwo\n");
    a.type(8, "three\n");
    expect(b.text()).toBe("one\ntwo\nthree\n");
    expect(model.text().toString()).toBe("zero\none\ntwo\nthree\n");
    // The first callback shows what came; the one after it would send the edit.
    scheduled.shift()!();
    expect(a.text()).toBe("zero\none\ntwo\nthree\n");
    expect(b.text()).toBe("zero\none\ntwo\nthree\n");
    expect(model.sync.buffer?.apply(Text.of(["zero", "one", "two", ""])).toString()).toBe("zero\none\ntwo\nthree\n");
    model.dispose();
  });
});

describe("another writer's text while the user types", () => {
  afterEach(() => void vi.useRealTimers());
  test("waits for the next key, which takes it along; the other views get it then, once", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const scheduled: (() => void)[] = [];
    const model = opened(8, scheduled);
    const a = viewOf(model);
    const b = viewOf(model);
    a.type(8, "t");
    model.remote({ doc: 8, baseVersion: 1, version: 2, changes: [{ from: 0, to: 0, insert: "zero\n" }] });
    // Not for the next frame: for the next key.
    expect(scheduled).toHaveLength(1);
    expect(a.text()).toBe("one\ntwo\nt");
    // The key as the view dispatches it: what waits, after the key, in the same update.
    const key = ChangeSet.of([{ from: 9, insert: "h" }], 9);
    const along = model.remoteAfter([key], a.view)!;
    a.apply(key);
    model.localEdit(key, a.view);
    a.apply(along.changes);
    model.remoteShownBy(a.view);
    expect(a.text()).toBe("zero\none\ntwo\nth");
    expect(b.text()).toBe("zero\none\ntwo\nth");
    expect(model.text().toString()).toBe("zero\none\ntwo\nth");
    // The pause's timer finds nothing left to show.
    vi.advanceTimersByTime(1000);
    expect(b.text()).toBe("zero\none\ntwo\nth");
    model.dispose();
  });

  // A model with two views and a key typed into the first, its clock and timers faked; `patch` sends
  // another writer's `insert` at the text's start as version `version`.
  const typedInto = () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const model = opened(8, []);
    const a = viewOf(model);
    const b = viewOf(model);
    a.type(8, "t");
    const patch = (version: number, insert: string) =>
      model.remote({ doc: 8, baseVersion: version - 1, version, changes: [{ from: 0, to: 0, insert }] });
    // The view's key at the text's end: what waits goes after it, in the same update, when the
    // model lets it. Answers whether it did.
    const key = (insert: string) => {
      const at = a.text().length;
      const changes = ChangeSet.of([{ from: at, insert }], at);
      const along = model.remoteAfter([changes], a.view);
      a.apply(changes);
      model.localEdit(changes, a.view);
      if (along) {
        a.apply(along.changes);
        model.remoteShownBy(a.view);
      }
      return along !== null;
    };
    return { model, a, b, patch, key };
  };

  test("keys soon after a show leave it waiting; a later key takes along all that came meanwhile", () => {
    const { model, a, b, patch, key } = typedInto();
    patch(2, "A");
    expect(key("h")).toBe(true);
    expect(a.text()).toBe("Aone\ntwo\nth");
    // Two more patches while keys keep coming: the keys right after the show leave them waiting.
    vi.advanceTimersByTime(20);
    patch(3, "B");
    expect(key("e")).toBe(false);
    vi.advanceTimersByTime(20);
    patch(4, "C");
    expect(key("r")).toBe(false);
    expect(a.text()).toBe("Aone\ntwo\nther");
    expect(b.text()).toBe("Aone\ntwo\nther");
    // The sync holds them at once, and the typed keys go after them.
    expect(model.text().toString()).toBe("CBAone\ntwo\nther");
    vi.advanceTimersByTime(REMOTE_TAKE_MS - 40);
    expect(key("e")).toBe(true);
    expect(a.text()).toBe("CBAone\ntwo\nthere");
    expect(b.text()).toBe("CBAone\ntwo\nthere");
    model.dispose();
  });

  test("left waiting by the keys, it is shown by the hold's timer all the same", () => {
    const { model, a, patch, key } = typedInto();
    patch(2, "A");
    vi.advanceTimersByTime(100);
    expect(a.text()).toBe("Aone\ntwo\nt");
    key("h");
    patch(3, "B");
    expect(key("e")).toBe(false);
    vi.advanceTimersByTime(99);
    expect(a.text()).toBe("Aone\ntwo\nthe");
    vi.advanceTimersByTime(1);
    expect(a.text()).toBe("BAone\ntwo\nthe");
    model.dispose();
  });

  test("is shown after a pause in the typing, and at the next frame once the typing stopped", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const scheduled: (() => void)[] = [];
    const model = opened(8, scheduled);
    const a = viewOf(model);
    a.type(8, "t");
    model.remote({ doc: 8, baseVersion: 1, version: 2, changes: [{ from: 0, to: 0, insert: "A" }] });
    vi.advanceTimersByTime(99);
    expect(a.text()).toBe("one\ntwo\nt");
    vi.advanceTimersByTime(1);
    expect(a.text()).toBe("Aone\ntwo\nt");
    model.remote({ doc: 8, baseVersion: 2, version: 3, changes: [{ from: 0, to: 0, insert: "B" }] });
    expect(scheduled).toHaveLength(2);
    scheduled[1]();
    expect(a.text()).toBe("BAone\ntwo\nt");
    model.dispose();
  });
});

describe("the back end's dirty marks", () => {
  const open = () =>
    new DocumentModel({ ...openedAnswer(8, "/w/b.txt", "one\n"), dirty: true }, quietHost, () => undefined);

  test("a clean mark of a version typed past leaves the document dirty; one of its own version cleans it", () => {
    const model = open();
    // The save's mark of version 1 comes after a key typed since: that key is not saved.
    viewOf(model).type(0, "x");
    model.dirtyEvent({ dirty: false, conflict: false, version: 1 });
    expect(model.getMeta().dirty).toBe(true);
    model.dispose();

    const idle = open();
    idle.dirtyEvent({ dirty: false, conflict: false, version: 1 });
    expect(idle.getMeta().dirty).toBe(false);
    // A mark that names no version is taken as it comes.
    idle.dirtyEvent({ dirty: true, conflict: true });
    expect(idle.getMeta()).toMatchObject({ dirty: true, conflict: true });
    idle.dirtyEvent({ dirty: false, conflict: false });
    expect(idle.getMeta().dirty).toBe(false);
    idle.dispose();
  });
});
