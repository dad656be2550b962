// @vitest-environment happy-dom
// Keys typed into an editor while another writer's text waits to be shown, or while the back end's
// copy is read again: each key stays where it was typed, and the caret after it.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fromWire, type WireChange } from "./changes";
import { DocumentModel } from "./document";
import { textOf, type SyncBackend } from "./editSync";
import { openedAnswer, quietHost } from "./openedFixture";
import { EditorSlot } from "./slot";

// The back end's copy, kept here: edits are taken in order and answered once `answer` runs.
const backend = { version: 1, text: "", waiting: [] as (() => void)[] };
const fakeBackend: SyncBackend = {
  edit: (base, changes) =>
    new Promise<number>((resolve, reject) =>
      backend.waiting.push(() => {
        if (base !== backend.version) {
          reject({ kind: "editorOutOfSync", message: "out of sync" });
          return;
        }
        backend.text = applied(backend.text, changes);
        resolve(++backend.version);
      }),
    ),
  snapshot: () => Promise.resolve({ version: backend.version, text: backend.text }),
};

// The back end's text with changes in the form they travel in.
const applied = (text: string, changes: WireChange[]) => fromWire(changes, text.length).apply(textOf(text)).toString();

const HEAD = "int main(void) {\n    if (total > 2) {\n        ";
const TAIL = "\n    }\n}\n";

interface Open {
  model: DocumentModel;
  slots: EditorSlot[];
  scheduled: (() => void)[];
}
const made: Open[] = [];
afterEach(() => {
  for (const m of made.splice(0)) {
    for (const s of m.slots) s.dispose();
    m.model.dispose();
  }
  document.body.replaceChildren();
  vi.useRealTimers();
});
beforeEach(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] }));

function opened(): Open {
  const scheduled: (() => void)[] = [];
  backend.version = 1;
  backend.text = HEAD + TAIL;
  backend.waiting = [];
  const model = new DocumentModel(
    openedAnswer(31, "/w/main.c", backend.text),
    quietHost,
    (run) => scheduled.push(run),
    fakeBackend,
  );
  const open = { model, slots: [] as EditorSlot[], scheduled };
  made.push(open);
  return open;
}

function slotOf(open: Open, from?: EditorSlot): EditorSlot {
  const slot = new EditorSlot(open.model, `k${open.slots.length}`, {}, from);
  open.slots.push(slot);
  const parent = document.createElement("div");
  document.body.append(parent);
  slot.mount(parent);
  return slot;
}

// What the browser's input ends in for one typed character: the text at the caret, the caret after it.
function type(slot: EditorSlot, keys: string): void {
  const v = slot.editorView()!;
  for (const key of keys) v.dispatch(v.state.replaceSelection(key), { userEvent: "input.type", scrollIntoView: true });
}

const shown = (slot: EditorSlot) => {
  const s = slot.currentState();
  const text = s.doc.toString();
  const head = s.selection.main.head;
  return `${text.slice(0, head)}|${text.slice(head)}`;
};

// Another writer's change on the back end's latest text; its patch reaches the page when `deliver` runs.
function otherWriterUnheard(open: Open, change: WireChange): () => void {
  const base = backend.version;
  backend.text = applied(backend.text, [change]);
  const version = ++backend.version;
  return () => open.model.remote({ doc: 31, baseVersion: base, version, changes: [change] });
}

const otherWriter = (open: Open, change: WireChange) => otherWriterUnheard(open, change)();

const frame = (open: Open) => {
  for (const run of open.scheduled.splice(0)) run();
};
const answer = () => {
  for (const run of backend.waiting.splice(0)) run();
};

// Frames drawn (each showing what waits, or sending what was typed) and the back end answering,
// until nothing is left.
async function settle(open: Open): Promise<void> {
  for (let i = 0; i < 50 && (open.scheduled.length || backend.waiting.length || vi.getTimerCount()); i++) {
    frame(open);
    answer();
    await vi.advanceTimersByTimeAsync(200);
  }
}

const caretAtEnd = (slot: EditorSlot) => slot.editorView()!.dispatch({ selection: { anchor: HEAD.length } });

describe("keys typed while another writer's text waits", () => {
  const ABOVE = { from: 0, to: 0, insert: "// theirs\n" };
  const cases: { name: string; during: (open: Open) => void | Promise<void>; want: string }[] = [
    {
      name: "a patch above the caret, shown with the next key",
      during: (open) => otherWriter(open, ABOVE),
      want: `// theirs\n${HEAD}return total;|${TAIL}`,
    },
    {
      name: "a patch at the caret itself, which goes after what was typed before it came",
      during: (open) => otherWriter(open, { from: HEAD.length, to: HEAD.length, insert: "X" }),
      want: `${HEAD}return total;|X${TAIL}`,
    },
    {
      name: "a patch shown by its timer between two keys",
      during: async (open) => {
        otherWriter(open, ABOVE);
        await vi.advanceTimersByTimeAsync(100);
      },
      want: `// theirs\n${HEAD}return total;|${TAIL}`,
    },
    {
      name: "a patch after a pause, shown by its frame between two keys",
      during: async (open) => {
        await vi.advanceTimersByTimeAsync(200);
        otherWriter(open, { from: HEAD.length, to: HEAD.length, insert: "X" });
        frame(open);
      },
      want: `${HEAD}return total;|X${TAIL}`,
    },
    {
      name: "the typed key sent and answered, then a patch at the caret",
      during: async (open) => {
        frame(open);
        answer();
        await vi.advanceTimersByTimeAsync(0);
        otherWriter(open, { from: HEAD.length + 1, to: HEAD.length + 1, insert: "X" });
      },
      want: `${HEAD}return total;|X${TAIL}`,
    },
    {
      name: "the typed key refused for a patch not come yet, which comes while the keys go on",
      during: async (open) => {
        const deliver = otherWriterUnheard(open, ABOVE);
        frame(open);
        answer();
        await vi.advanceTimersByTimeAsync(0);
        // Refused, and waiting for what the back end has that the page has not heard of.
        expect(open.model.sync.resyncing).toBe(true);
        type(open.slots[0], "et");
        deliver();
      },
      want: `// theirs\n${HEAD}return total;|${TAIL}`,
    },
    {
      name: "the typed key refused for a patch that never comes: the back end's text read and folded in",
      during: async (open) => {
        otherWriterUnheard(open, { from: HEAD.length, to: HEAD.length, insert: "X" });
        frame(open);
        answer();
        await vi.advanceTimersByTimeAsync(0);
        // Refused, and waiting for what the back end has that the page has not heard of.
        expect(open.model.sync.resyncing).toBe(true);
        type(open.slots[0], "et");
        await vi.advanceTimersByTimeAsync(60);
      },
      want: `${HEAD}return total;|X${TAIL}`,
    },
  ];
  for (const c of cases)
    test(c.name, async () => {
      const open = opened();
      const slot = slotOf(open);
      caretAtEnd(slot);
      type(slot, "r");
      await c.during(open);
      type(slot, shown(slot).includes("ret|") ? "urn" : "eturn");
      type(slot, " total;");
      expect(shown(slot)).toBe(c.want);
      await settle(open);
      expect(shown(slot)).toBe(c.want);
      expect(open.model.text().toString()).toBe(c.want.replace("|", ""));
      expect(backend.text).toBe(c.want.replace("|", ""));
    });

  test("in a second view of the file, made from the first after a key, the keys of the first stay in the first", async () => {
    const open = opened();
    const first = slotOf(open);
    caretAtEnd(first);
    type(first, "r");
    const second = slotOf(open, first);
    otherWriter(open, ABOVE);
    type(first, "eturn total;");
    await settle(open);
    expect(shown(first)).toBe(`// theirs\n${HEAD}return total;|${TAIL}`);
    expect(second.currentState().doc.toString()).toBe(`// theirs\n${HEAD}return total;${TAIL}`);
  });
});
