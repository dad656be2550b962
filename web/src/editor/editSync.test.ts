import { ChangeSet, Text } from "@codemirror/state";
import { describe, expect, test, vi } from "vitest";
import { fromWire, minimalChange, minimalChanges, toWire, type WireChange } from "./changes";
import {
  afterNextPaint,
  EditSync,
  frameScheduler,
  reapplied,
  SEND_SPACING_MS,
  spacedScheduler,
  textOf,
  type Patch,
  type Scheduler,
} from "./editSync";

// A back end that keeps the text and its version, applies edits made against the current version
// and refuses others as out of sync; each answer waits until the test releases it.
class ScriptedBackend {
  text: Text;
  version: number;
  edits: { baseVersion: number; changes: WireChange[]; conflict: boolean }[] = [];
  diskVersion = 0;
  conflict = false;
  held: (() => void)[] = [];
  hold = false;
  snapshotFails = false;
  rejectAll = false;
  patches: Patch[] = [];

  constructor(text: string, version = 1) {
    this.text = textOf(text);
    this.version = version;
  }

  edit = (baseVersion: number, changes: WireChange[], conflict: boolean): Promise<number> => {
    this.edits.push({ baseVersion, changes, conflict });
    return new Promise((resolve, reject) => {
      const answer = () => {
        if (this.rejectAll || baseVersion !== this.version) reject({ kind: "editorOutOfSync", message: "out of sync" });
        else {
          this.text = fromWire(changes, this.text.length).apply(this.text);
          this.conflict ||= conflict;
          resolve(++this.version);
        }
      };
      if (this.hold) this.held.push(answer);
      else answer();
    });
  };

  snapshot = (): Promise<{ version: number; text: string; diskVersion: number }> =>
    this.snapshotFails
      ? Promise.reject({ kind: "editorIo", message: "gone" })
      : Promise.resolve({ version: this.version, text: this.text.toString(), diskVersion: this.diskVersion });

  release(): void {
    const held = this.held;
    this.held = [];
    held.forEach((a) => a());
  }

  // Someone else changes the text: the patch the back end would send.
  agent(change: WireChange): Patch {
    const patch = { doc: 1, baseVersion: this.version, version: this.version + 1, changes: [change] };
    this.text = fromWire([change], this.text.length).apply(this.text);
    this.version++;
    return patch;
  }

  // The file changed on disk while this back end had no unsaved change: it takes the file's text.
  disk(text: string): Patch {
    const [change] = minimalChanges(this.text.toString(), text);
    const patch = { ...this.agent(change), fromDisk: true };
    this.diskVersion = this.version;
    return patch;
  }
}

// A view's text, kept as the host is told.
function harness(initial: string, version = 1) {
  const backend = new ScriptedBackend(initial, version);
  let view = textOf(initial);
  const pending: (() => void)[] = [];
  const schedule: Scheduler = (run) => pending.push(run);
  const host = {
    applyRemote: vi.fn((changes: ChangeSet) => {
      view = changes.apply(view);
    }),
    report: vi.fn(),
    editsLost: vi.fn(),
    outOfStep: vi.fn(),
    matchesDisk: vi.fn(),
  };
  const sync = new EditSync(version, initial, backend, host, schedule);
  const type = (from: number, insert: string, to = from) => {
    const changes = ChangeSet.of([{ from, to, insert }], view.length);
    view = changes.apply(view);
    sync.local(changes);
  };
  const frame = () => pending.splice(0).forEach((run) => run());
  return { backend, sync, host, type, frame, view: () => view.toString() };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

// Under fake timers: the held answers released, a tenth of a second at a time, until `done` holds.
async function releaseUntil(h: ReturnType<typeof harness>, done: () => boolean) {
  for (let i = 0; i < 100 && !done(); i++) {
    h.backend.release();
    await vi.advanceTimersByTimeAsync(100);
  }
}

describe("change lists", () => {
  test("go out in the coordinates of the text before them and come back the same", () => {
    const changes = ChangeSet.of(
      [
        { from: 1, to: 2, insert: "X" },
        { from: 4, insert: "YY" },
      ],
      6,
    );
    const wire = toWire(changes);
    expect(wire).toEqual([
      { from: 1, to: 2, insert: "X" },
      { from: 4, to: 4, insert: "YY" },
    ]);
    expect(
      fromWire(wire, 6)
        .apply(Text.of(["abcdef"]))
        .toString(),
    ).toBe("aXcdYYef");
  });

  test("a list that does not fit the text is refused", () => {
    expect(() => fromWire([{ from: 2, to: 9, insert: "" }], 5)).toThrow();
    expect(() =>
      fromWire(
        [
          { from: 3, to: 4, insert: "" },
          { from: 1, to: 2, insert: "" },
        ],
        5,
      ),
    ).toThrow();
  });

  test.each([
    ["abc", "abc", null],
    ["abc", "abXc", { from: 2, to: 2, insert: "X" }],
    ["aaaa", "aa", { from: 2, to: 4, insert: "" }],
    ["hello world", "hello there world", { from: 6, to: 6, insert: "there " }],
  ])("the minimal change from %j to %j", (from, to, change) => {
    expect(minimalChange(from, to)).toEqual(change);
  });

  test("a long text edited near both ends gives two small changes that make the other text", () => {
    const line = "const value = computeSomething(alpha, beta, gamma);\n";
    const from = line.repeat(2000);
    const cases = [
      `xx${from}kk`,
      `${from.slice(0, 20)}X${from.slice(21, -5)}`,
      `${line}${from.slice(line.length * 3)}tail`,
      `${from.slice(0, 4000)}\n\nnew lines\n${from.slice(4000, 90000)}${from.slice(91000)}`,
    ];
    for (const to of cases) {
      const changes = minimalChanges(from, to);
      expect(
        fromWire(changes, from.length)
          .apply(Text.of(from.split("\n")))
          .toString(),
      ).toBe(to);
      expect(changes.reduce((n, c) => n + c.to - c.from + c.insert.length, 0)).toBeLessThan(2000);
    }
    const numbered = Array.from({ length: 2000 }, (_, i) => `line ${i}\n`).join("");
    expect(minimalChanges(`xx${numbered}kk`, numbered)).toEqual([
      { from: 0, to: 2, insert: "" },
      { from: numbered.length + 2, to: numbered.length + 4, insert: "" },
    ]);
    expect(minimalChanges(from, from)).toEqual([]);
    expect(minimalChanges("abc", "abXc")).toEqual([{ from: 2, to: 2, insert: "X" }]);
  });
});

describe("EditSync", () => {
  test("typing during a slow edit sends one follow-up on the answered version", async () => {
    const h = harness("hello\n");
    h.backend.hold = true;
    h.type(5, "!");
    h.frame();
    expect(h.backend.edits).toHaveLength(1);
    h.type(6, "?");
    h.type(7, "?");
    h.frame();
    expect(h.backend.edits).toHaveLength(1);
    h.backend.release();
    await settle();
    expect(h.backend.edits).toHaveLength(2);
    expect(h.backend.edits[1].baseVersion).toBe(2);
    expect(h.backend.edits[1].changes).toEqual([{ from: 6, to: 6, insert: "??" }]);
    h.backend.release();
    await h.sync.whenIdle();
    expect(h.backend.text.toString()).toBe("hello!??\n");
    expect(h.sync.serverVersion).toBe(3);
  });

  test("a patch arriving while an edit is in flight keeps both edits in both copies", async () => {
    const h = harness("one\ntwo\n");
    h.backend.hold = true;
    h.type(3, " 1");
    h.frame();
    // The agent writes at the end before the edit reaches the back end.
    h.sync.remote(h.backend.agent({ from: 8, to: 8, insert: "three\n" }));
    expect(h.view()).toBe("one 1\ntwo\nthree\n");
    // Sent against version 1, the edit is refused and sent again at once on version 2.
    h.backend.release();
    await settle();
    expect(h.backend.edits).toHaveLength(2);
    expect(h.backend.edits[1].baseVersion).toBe(2);
    h.backend.release();
    await h.sync.whenIdle();
    expect(h.backend.text.toString()).toBe("one 1\ntwo\nthree\n");
    expect(h.view()).toBe("one 1\ntwo\nthree\n");
    expect(h.host.editsLost).not.toHaveBeenCalled();
  });

  test("patches apply in version order; an old one is ignored, an early one waits", () => {
    const h = harness("abc");
    const p2 = h.backend.agent({ from: 3, to: 3, insert: "d" });
    const p3 = h.backend.agent({ from: 4, to: 4, insert: "e" });
    h.sync.remote(p3);
    expect(h.view()).toBe("abc");
    h.sync.remote(p2);
    expect(h.view()).toBe("abcde");
    h.sync.remote(p2);
    expect(h.view()).toBe("abcde");
    expect(h.sync.serverVersion).toBe(3);
  });

  test.each([
    ["the back end lacks the edit: it is typed again over the back end's text", "text", "text!", 7],
    ["the back end has the same text: nothing is sent again", "text!", "text!", 6],
    ["the back end's text changed meanwhile: the edit goes over it", ">text", ">text!", 7],
  ])(
    "six out-of-sync rejections end in a hard resync that keeps the typing; %s",
    async (_name, backendText, shown, sent) => {
      vi.useFakeTimers();
      try {
        const h = harness("text");
        h.backend.hold = true;
        h.backend.rejectAll = true;
        h.type(4, "!");
        h.frame();
        await releaseUntil(h, () => h.backend.edits.length >= 6);
        expect(h.backend.edits).toHaveLength(6);
        h.backend.text = textOf(backendText);
        // The sixth refusal: the resync reads the back end's text and sends the typing again.
        h.backend.release();
        await vi.advanceTimersByTimeAsync(100);
        h.backend.rejectAll = false;
        h.backend.hold = false;
        h.backend.release();
        await vi.advanceTimersByTimeAsync(100);
        await h.sync.whenIdle();
        expect(h.backend.edits).toHaveLength(sent);
        expect(h.sync.idle()).toBe(true);
        expect(h.view()).toBe(shown);
        expect(h.backend.text.toString()).toBe(shown);
        expect(h.host.editsLost).not.toHaveBeenCalled();
      } finally {
        vi.useRealTimers();
      }
    },
  );

  test("an edit the back end refuses again after the resync kept it is dropped, and the user is warned", async () => {
    vi.useFakeTimers();
    try {
      const h = harness("text");
      h.backend.hold = true;
      h.backend.rejectAll = true;
      h.type(4, "!");
      h.frame();
      await releaseUntil(h, () => h.host.editsLost.mock.calls.length > 0);
      // Six refusals, the resync that keeps it, six more, the resync that gives up.
      expect(h.backend.edits).toHaveLength(12);
      expect(h.host.editsLost).toHaveBeenCalledTimes(1);
      expect(h.sync.idle()).toBe(true);
      expect(h.view()).toBe("text");
    } finally {
      vi.useRealTimers();
    }
  });

  test("a hard resync while an edit travels waits for its answer, and keeps what was typed meanwhile", async () => {
    const h = harness("abc");
    h.backend.hold = true;
    h.type(3, "d");
    h.frame();
    const resync = h.sync.hardResync();
    h.type(4, "ef");
    // The back end takes the edit on its way: only what followed it goes again.
    h.backend.hold = false;
    h.backend.release();
    await resync;
    expect(h.view()).toBe("abcdef");
    await h.sync.whenIdle();
    expect(h.backend.text.toString()).toBe("abcdef");
    expect(h.view()).toBe("abcdef");
    expect(h.host.editsLost).not.toHaveBeenCalled();
  });

  test("an edit that cannot be placed again is dropped with the warning", () => {
    const before = textOf("abc");
    const madeElsewhere = ChangeSet.of([{ from: 5, insert: "x" }], 9);
    expect(reapplied(before, madeElsewhere, null, textOf("abc"))).toBeNull();
    const typed = ChangeSet.of([{ from: 3, insert: "d" }], 3);
    expect(reapplied(before, typed, null, textOf("abcd"))?.empty).toBe(true);
    expect(reapplied(before, typed, null, textOf(">abc"))?.apply(textOf(">abc")).toString()).toBe(">abcd");
  });

  test("an edit beaten by another writer again and again is rebased each time and lands whole", async () => {
    const h = harness("text");
    h.backend.hold = true;
    h.type(4, "!");
    h.frame();
    // Each time the edit travels, the other writer gets in first and its patch reaches the page
    // before the refusal: many more times than a hard resync would allow.
    for (let round = 0; round < 12; round++) {
      h.sync.remote(h.backend.agent({ from: 0, to: 0, insert: `${round % 10}` }));
      h.type(h.view().length, "?");
      h.frame();
      h.backend.release();
      await settle();
    }
    h.backend.hold = false;
    h.backend.release();
    await settle();
    expect(h.sync.idle()).toBe(true);
    expect(h.backend.text.toString()).toBe(`109876543210text!${"?".repeat(12)}`);
    expect(h.view()).toBe(h.backend.text.toString());
    expect(h.host.editsLost).not.toHaveBeenCalled();
    expect(h.host.report).not.toHaveBeenCalled();
  });

  test("a hard resync with nothing unsent says nothing", async () => {
    const h = harness("abc");
    h.backend.text = textOf("abcX");
    h.backend.version = 2;
    await h.sync.hardResync();
    expect(h.view()).toBe("abcX");
    expect(h.host.editsLost).not.toHaveBeenCalled();
  });

  test("a failing snapshot loses no typed text; saves wait for a resync that succeeds", async () => {
    vi.useFakeTimers();
    try {
      const h = harness("abc");
      h.backend.hold = true;
      h.type(3, "d");
      h.frame();
      // Someone else took version 2 without the patch reaching this page.
      h.backend.agent({ from: 0, to: 0, insert: ">" });
      h.backend.snapshotFails = true;
      h.backend.release();
      h.type(4, "e");
      await vi.advanceTimersByTimeAsync(200);
      expect(h.host.outOfStep).toHaveBeenCalledWith(true);
      expect(h.sync.outOfStep).toBe(true);
      expect(h.view()).toBe("abcde");
      // Waiting for the sync does not hang while it is out of step.
      await h.sync.whenIdle();
      expect(h.sync.buffer).not.toBeNull();
      h.backend.snapshotFails = false;
      h.backend.hold = false;
      await h.sync.recover();
      await h.sync.whenIdle();
      expect(h.sync.outOfStep).toBe(false);
      expect(h.host.outOfStep).toHaveBeenLastCalledWith(false);
      expect(h.backend.text.toString()).toBe(">abcde");
      expect(h.view()).toBe(">abcde");
      expect(h.host.editsLost).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  // The file changes on disk while the user's typing is unsent or on its way: the back end, which
  // has no unsaved change, takes the file's text. However the page hears of it, the user's text
  // stays and goes back over the file's, marked so that the document is in conflict.
  test.each([
    ["the patch comes before the refusal", "sent", "patch"],
    ["the refusal comes before the patch", "sent", "refusal"],
    ["the patch never comes: a snapshot after the refusal shows the take-over", "sent", "snapshot"],
    ["nothing was sent yet", "unsent", "patch"],
  ])("typing over the file's new text stays, in conflict: %s", async (_name, typing, heard) => {
    vi.useFakeTimers();
    try {
      const h = harness("alpha\nbeta\n");
      h.backend.hold = true;
      h.type(10, "!");
      if (typing === "sent") h.frame();
      h.type(11, "?");
      const patch = h.backend.disk("from disk\n");
      if (heard === "patch") h.sync.remote(patch);
      h.backend.release();
      await vi.advanceTimersByTimeAsync(0);
      if (heard === "refusal") h.sync.remote(patch);
      await vi.advanceTimersByTimeAsync(100);
      h.frame();
      h.backend.hold = false;
      h.backend.release();
      await vi.advanceTimersByTimeAsync(100);
      h.frame();
      await h.sync.whenIdle();
      expect(h.view()).toBe("alpha\nbeta!?\n");
      expect(h.backend.text.toString()).toBe("alpha\nbeta!?\n");
      expect(h.backend.conflict).toBe(true);
      expect(h.backend.edits.at(-1)).toMatchObject({ baseVersion: 2, conflict: true });
      expect(h.host.applyRemote).not.toHaveBeenCalled();
      expect(h.host.editsLost).not.toHaveBeenCalled();
      // Later typing is plain typing again.
      h.type(0, ">");
      h.frame();
      await h.sync.whenIdle();
      expect(h.backend.edits.at(-1)).toMatchObject({ conflict: false });
      expect(h.backend.text.toString()).toBe(">alpha\nbeta!?\n");
    } finally {
      vi.useRealTimers();
    }
  });

  test("the file's new text with nothing unsent is taken as it is", () => {
    const h = harness("alpha\n");
    h.sync.remote(h.backend.disk("beta\n"));
    expect(h.view()).toBe("beta\n");
    expect(h.backend.edits).toHaveLength(0);
  });

  test("a file that came to hold just what was typed leaves nothing to send and nothing unsaved", async () => {
    const h = harness("alpha\n");
    h.backend.hold = true;
    h.type(5, "!");
    h.frame();
    h.sync.remote(h.backend.disk("alpha!\n"));
    h.backend.release();
    await h.sync.whenIdle();
    expect(h.backend.edits).toHaveLength(1);
    expect(h.view()).toBe("alpha!\n");
    expect(h.host.matchesDisk).toHaveBeenCalledTimes(1);
    expect(h.sync.idle()).toBe(true);
  });

  test("a disposed sync ignores answers and resolves its waiters", async () => {
    const h = harness("abc");
    h.backend.hold = true;
    h.type(0, "x");
    h.frame();
    const idle = h.sync.whenIdle();
    h.sync.dispose();
    await idle;
    h.backend.release();
    await settle();
    expect(h.sync.serverVersion).toBe(1);
  });
});

describe("frameScheduler", () => {
  // Frames come every 16 ms, or never (a hidden page); either way the run happens once and no timer is
  // left behind to fire for nothing.
  test.each([
    ["the frame comes first", 16],
    ["no frame comes", null],
  ])("%s", async (_name, frameMs) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => (frameMs === null ? 0 : setTimeout(cb, frameMs)));
    try {
      let runs = 0;
      let ran!: () => void;
      const done = new Promise<void>((r) => (ran = r));
      frameScheduler(() => {
        runs++;
        ran();
      });
      await vi.advanceTimersByTimeAsync(frameMs ?? 50);
      await done;
      expect(vi.getTimerCount()).toBe(0);
      await vi.advanceTimersByTimeAsync(200);
      expect(runs).toBe(1);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});

describe("spaced sends", () => {
  // Keys typed `gap` ms apart, frames every 16 ms, a back end that answers at once: when each send
  // goes out (ms after the first key) and what it carries.
  async function typedApart(gap: number, keys: number, then?: (sync: EditSync) => Promise<void>) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      const started = Date.now();
      const backend = new ScriptedBackend("");
      const sends: { at: number; insert: string }[] = [];
      const edit = backend.edit;
      backend.edit = (base, changes, conflict) => {
        sends.push({ at: Date.now() - started, insert: changes.map((c) => c.insert).join("") });
        return edit(base, changes, conflict);
      };
      const frames: Scheduler = (run) => setTimeout(run, 16);
      const host = {
        applyRemote: vi.fn(),
        report: vi.fn(),
        editsLost: vi.fn(),
        outOfStep: vi.fn(),
        matchesDisk: vi.fn(),
      };
      const sync = new EditSync(
        1,
        "",
        backend,
        host,
        spacedScheduler(SEND_SPACING_MS, () => Date.now(), frames),
      );
      let text = Text.empty;
      for (let i = 0; i < keys; i++) {
        const changes = ChangeSet.of([{ from: text.length, insert: String.fromCharCode(97 + i) }], text.length);
        text = changes.apply(text);
        sync.local(changes);
        await vi.advanceTimersByTimeAsync(gap);
      }
      await then?.(sync);
      await vi.advanceTimersByTimeAsync(500);
      expect(backend.text.toString()).toBe(text.toString());
      expect(sync.idle()).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
      return sends;
    } finally {
      vi.useRealTimers();
    }
  }

  test.each([
    // A lone key goes at its frame.
    [25, 1, [{ at: 16, insert: "a" }]],
    // Keys 25 ms apart: the first at its frame, then what came in each tenth of a second together.
    [
      25,
      10,
      [
        { at: 16, insert: "a" },
        { at: 116, insert: "bcde" },
        { at: 216, insert: "fghi" },
        { at: 316, insert: "j" },
      ],
    ],
    // Keys further apart than the wait each go at their own frame.
    [
      150,
      3,
      [
        { at: 16, insert: "a" },
        { at: 166, insert: "b" },
        { at: 316, insert: "c" },
      ],
    ],
  ])("keys %i ms apart, %i of them", async (gap, keys, expected) => {
    expect(await typedApart(gap, keys)).toEqual(expected);
  });

  // A request that needs the back end's copy in step takes what waits along at once.
  test("waiting for the back end sends what waits at once", async () => {
    const sends = await typedApart(25, 3, async (sync) => {
      await sync.whenIdle();
    });
    expect(sends).toEqual([
      { at: 16, insert: "a" },
      { at: 75, insert: "bc" },
    ]);
  });

  // The page going away sends what waits.
  test("the page's pagehide sends what waits", async () => {
    const listeners: (() => void)[] = [];
    vi.stubGlobal("window", {
      addEventListener: (type: string, l: () => void) => type === "pagehide" && listeners.push(l),
    });
    try {
      const sends = await typedApart(25, 3, async () => {
        for (const l of listeners) l();
      });
      expect(sends).toEqual([
        { at: 16, insert: "a" },
        { at: 75, insert: "bc" },
      ]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("afterNextPaint", () => {
  // Each run is a task of its own after its frame, in the order asked: what one run leaves for its
  // microtasks is done before the next run starts, frame after frame.
  test("runs each in a task of its own, in order", async () => {
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0));
    try {
      const seen: string[] = [];
      const frame = (names: string[]) =>
        Promise.all(
          names.map(
            (name) =>
              new Promise<void>((done) =>
                afterNextPaint(() => {
                  seen.push(name);
                  queueMicrotask(() => {
                    seen.push(`${name} after`);
                    done();
                  });
                }),
              ),
          ),
        );
      await frame(["a", "b", "c"]);
      await frame(["d"]);
      expect(seen).toEqual(["a", "a after", "b", "b after", "c", "c after", "d", "d after"]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
