import { describe, expect, it } from "vitest";
import {
  ECHO_TURN_MS,
  ECHO_WAIT_MS,
  EchoGate,
  FRAME_LEAD_MS,
  FrameClock,
  RESYNC_MS,
  frameDue,
  IDLE_TURN_MS,
  INPUT_RECENT_MS,
  inputTurnBudget,
  SlicedWriter,
  slices,
  turnBudget,
  TURN_MS,
  WRITE_SLICE,
  type Budget,
} from "./writer";

// An emulator that takes each write in when told to, a clock and the task boundaries run by hand.
function rig(
  budget: Budget = () => TURN_MS,
  gate = new EchoGate(),
  frameDue: (now: number) => boolean = () => false,
  echoTurn = 0,
) {
  const writes: string[] = [];
  const unparsed: (() => void)[] = [];
  const turns: (() => void)[] = [];
  let clock = 0;
  const writer = new SlicedWriter(
    {
      write: (data, parsed) => {
        writes.push(typeof data === "string" ? data : new TextDecoder().decode(data));
        unparsed.push(parsed);
      },
    },
    () => new Promise<void>((resolve) => turns.push(resolve)),
    () => clock,
    (now) => budget(now),
    gate,
    frameDue,
    echoTurn,
  );
  // Takes in the oldest write after `ms` of parsing.
  const parse = (ms = 0) => {
    clock += ms;
    unparsed.shift()?.();
  };
  const nextTurn = async () => {
    turns.splice(0).forEach((go) => go());
    await Promise.resolve();
    await Promise.resolve();
  };
  return { writer, writes, unparsed, turns, parse, nextTurn };
}

describe("slices of a write", () => {
  it.each([
    ["text shorter than a slice", "abc", 1],
    ["text of exactly one slice", "x".repeat(WRITE_SLICE), 1],
    ["text of two slices and a bit", "y".repeat(2 * WRITE_SLICE + 5), 3],
  ])("%s", (_, text, count) => {
    const out = slices(text);
    expect(out).toHaveLength(count);
    expect(out.join("")).toBe(text);
    expect(out.every((s) => s.length <= WRITE_SLICE)).toBe(true);
  });

  it("cuts bytes anywhere and keeps them all", () => {
    const bytes = new TextEncoder().encode("é".repeat(WRITE_SLICE));
    const out = slices(bytes) as Uint8Array[];
    expect(out).toHaveLength(2);
    expect(Buffer.concat(out)).toEqual(Buffer.from(bytes));
  });
});

describe("a turn's budget", () => {
  it.each([
    ["input just now", 5_000, 5_000, TURN_MS, TURN_MS],
    ["input a moment ago", 5_000, 5_000 - INPUT_RECENT_MS + 1, TURN_MS, TURN_MS],
    ["input longer ago", 5_000, 5_000 - INPUT_RECENT_MS, IDLE_TURN_MS, null],
    ["no input yet", 5_000, Number.NEGATIVE_INFINITY, IDLE_TURN_MS, null],
  ])("%s", (_, now, inputAt, pane, view) => {
    expect(turnBudget(now, inputAt)).toBe(pane);
    expect(inputTurnBudget(now, inputAt)).toBe(view);
  });
});

describe("the sliced writer", () => {
  it("hands a flood over a slice at a time, each after the one before is taken in", () => {
    const r = rig();
    const done: string[] = [];
    r.writer.write(
      "a".repeat(3 * WRITE_SLICE),
      () => done.push("parsed"),
      () => done.push("slice"),
    );
    expect(r.writes).toHaveLength(1);
    r.parse();
    r.parse();
    expect(r.writes).toHaveLength(3);
    r.parse();
    expect(done).toEqual(["slice", "slice", "slice", "parsed"]);
    expect(r.writes.join("")).toBe("a".repeat(3 * WRITE_SLICE));
  });

  it("yields to other tasks once a turn's parsing passes its budget, and not before", async () => {
    const r = rig();
    r.writer.write("b".repeat(4 * WRITE_SLICE));
    r.parse(TURN_MS / 2);
    expect(r.writes).toHaveLength(2);
    expect(r.turns).toHaveLength(0);
    r.parse(TURN_MS);
    expect(r.writes).toHaveLength(2);
    expect(r.turns).toHaveLength(1);
    await r.nextTurn();
    expect(r.writes).toHaveLength(3);
  });

  it("keeps what the pane writes of its own behind the output before it", async () => {
    const r = rig();
    r.writer.write("c".repeat(2 * WRITE_SLICE));
    r.writer.write("[Process completed]");
    for (let i = 0; i < 3; i++) {
      r.parse(TURN_MS);
      await r.nextTurn();
    }
    expect(r.writes.at(-1)).toBe("[Process completed]");
    expect(r.writes.join("")).toBe("c".repeat(2 * WRITE_SLICE) + "[Process completed]");
  });

  it("without a budget hands each write over whole, one after the other within the task", () => {
    const r = rig(() => null);
    const done: string[] = [];
    r.writer.write("f".repeat(3 * WRITE_SLICE), () => done.push("first"));
    r.writer.write("g".repeat(2 * WRITE_SLICE), () => done.push("second"));
    expect(r.writes).toEqual(["f".repeat(3 * WRITE_SLICE)]);
    r.parse(5 * TURN_MS);
    expect(r.writes).toHaveLength(2);
    r.parse(5 * TURN_MS);
    expect(done).toEqual(["first", "second"]);
    expect(r.turns).toHaveLength(0);
  });

  it("slices the rest of a flood from the moment a budget comes, and whole pieces again once it goes", async () => {
    let budget: number | null = null;
    const r = rig(() => budget);
    const done: string[] = [];
    const each: string[] = [];
    r.writer.write("h".repeat(WRITE_SLICE), undefined, () => each.push("h"));
    r.writer.write(
      "i".repeat(2 * WRITE_SLICE + 1),
      () => done.push("i"),
      () => each.push("i"),
    );
    r.writer.write("j".repeat(2 * WRITE_SLICE), () => done.push("j"));
    budget = TURN_MS;
    r.parse();
    r.parse();
    r.parse(TURN_MS);
    budget = null;
    await r.nextTurn();
    r.parse();
    r.parse();
    expect(r.writes.map((w) => w.length)).toEqual([WRITE_SLICE, WRITE_SLICE, WRITE_SLICE, 1, 2 * WRITE_SLICE]);
    expect(r.writes.join("")).toBe(
      "h".repeat(WRITE_SLICE) + "i".repeat(2 * WRITE_SLICE + 1) + "j".repeat(2 * WRITE_SLICE),
    );
    expect(each).toEqual(["h", "i", "i", "i"]);
    expect(done).toEqual(["i", "j"]);
  });

  it("writes nothing more once stopped", async () => {
    const r = rig();
    r.writer.write("d".repeat(3 * WRITE_SLICE));
    r.writer.stop();
    r.parse(TURN_MS);
    await r.nextTurn();
    r.writer.write("e");
    expect(r.writes).toHaveLength(1);
    expect(r.writer.waiting).toBe(0);
  });

  it("released, counts what it was taking in and what waited as taken in, once each", async () => {
    const r = rig();
    const done: string[] = [];
    r.writer.write("f".repeat(2 * WRITE_SLICE), () => done.push("f"));
    r.writer.write("g", () => done.push("g"));
    r.writer.release();
    expect(done).toEqual(["f", "g"]);
    // The emulator taking its piece in afterwards runs nothing again, and nothing more is written.
    r.parse(TURN_MS);
    await r.nextTurn();
    r.writer.write("h", () => done.push("h"));
    expect(done).toEqual(["f", "g"]);
    expect(r.writes).toHaveLength(1);
  });
});

// A gate whose wait and frames are run by hand, shared by the writers of two terminals.
function gateRig() {
  const frames: (() => void)[] = [];
  let wait: { ms: number; run: () => void } | null = null;
  const gate = new EchoGate(
    (ms, run) => {
      const mine = { ms, run };
      wait = mine;
      return () => {
        if (wait === mine) wait = null;
      };
    },
    (run) => frames.push(run),
  );
  const typer = rig(undefined, gate);
  const frame = () => frames.splice(0).forEach((run) => run());
  return {
    typer,
    flood: rig(undefined, gate),
    // A flood whose turns only shorten (an agent's view's).
    ownWay: rig(undefined, gate, undefined, ECHO_TURN_MS),
    frame,
    // The typed terminal takes `text` in and a frame draws it.
    drawn: (text: string) => {
      typer.writer.write(text);
      typer.parse();
      frame();
    },
    waitRuns: () => {
      const w = wait;
      wait = null;
      w?.run();
      return w?.ms;
    },
    waiting: () => wait !== null,
  };
}

describe("the frames' clock", () => {
  const gap = 1000 / 60;
  it.each([
    ["before any frame", [], 1_000, false],
    ["just after a frame", [0, gap], gap + 1, false],
    ["short of the lead before the next", [0, gap], 2 * gap - FRAME_LEAD_MS - 0.1, false],
    ["within the lead of the next", [0, gap], 2 * gap - FRAME_LEAD_MS, true],
    ["with a frame due already", [0, gap], 3 * gap, true],
    ["after a skipped frame, by the frames' own gap", [0, gap, 3 * gap], 4 * gap - FRAME_LEAD_MS + 0.5, true],
    ["at twice the rate, at once", [0, gap, gap + gap / 2], 2 * gap - FRAME_LEAD_MS + 0.1, true],
  ])("%s", (_, frames, now, due) => {
    const clock = new FrameClock(() => {});
    frames.forEach((at) => clock.seen(at));
    expect(clock.dueWithin(now)).toBe(due);
  });

  it("grows back slowly to a slower rate, so one late frame does not stretch it", () => {
    const clock = new FrameClock(() => {});
    [0, 8, 16].forEach((at) => clock.seen(at));
    clock.seen(32);
    expect(clock.dueWithin(32 + 8.5 - FRAME_LEAD_MS)).toBe(true);
    for (let at = 48; at <= 48 + 16 * 60; at += 16) clock.seen(at);
    expect(clock.dueWithin(48 + 16 * 60 + 15 - FRAME_LEAD_MS)).toBe(false);
  });

  it("asks for one frame at a time and reads its time", () => {
    const asked: ((at: number) => void)[] = [];
    const clock = new FrameClock((run) => asked.push(run));
    clock.watch(0);
    clock.watch(1);
    expect(asked).toHaveLength(1);
    asked.shift()?.(100);
    clock.watch(100 + RESYNC_MS);
    expect(asked).toHaveLength(1);
    asked.shift()?.(100 + RESYNC_MS + gap);
    expect(clock.dueWithin(100 + RESYNC_MS + 2 * gap - FRAME_LEAD_MS / 2)).toBe(true);
    expect(clock.dueWithin(100 + RESYNC_MS + gap + 1)).toBe(false);
  });

  it("asks for no frame while the last one seen is recent, and counts the frames on from it", () => {
    const asked: ((at: number) => void)[] = [];
    const clock = new FrameClock((run) => asked.push(run));
    clock.seen(0);
    clock.seen(gap);
    clock.watch(gap + RESYNC_MS - 1);
    expect(asked).toHaveLength(0);
    // Ten frames on, nobody having asked for them: the eleventh is near or not by the beat.
    expect(clock.dueWithin(11 * gap - FRAME_LEAD_MS / 2)).toBe(true);
    expect(clock.dueWithin(10 * gap + 2)).toBe(false);
  });
});

describe("a frame due for a turn", () => {
  const gap = 1000 / 60;
  const clock = () => {
    const c = new FrameClock(() => {});
    c.seen(0);
    c.seen(gap);
    return c;
  };
  const inLead = 2 * gap - FRAME_LEAD_MS / 2;
  it.each([
    ["within the lead, a key waiting", inLead, inLead - 10, () => true, true],
    ["within the lead, no key waiting", inLead, inLead - 10, () => false, false],
    ["within the lead, where the browser cannot tell", inLead, inLead - 10, undefined, true],
    ["short of the lead, a key waiting", gap + 2, gap, () => true, false],
    ["within the lead, nobody acting", inLead, inLead - INPUT_RECENT_MS, () => true, false],
  ])("%s", (_, now, inputAt, pending, due) => {
    expect(frameDue(now, inputAt, clock(), pending)).toBe(due);
  });

  it("asks whether input waits only within the lead", () => {
    let asked = 0;
    const pending = () => (asked++, true);
    frameDue(gap + 2, gap, clock(), pending);
    expect(asked).toBe(0);
    frameDue(inLead, inLead, clock(), pending);
    expect(asked).toBe(1);
  });
});

describe("a turn while the user acts", () => {
  it("ends at the slice after which a frame is due, so a key that came meanwhile is handled before it", async () => {
    let due = false;
    const r = rig(undefined, undefined, () => due);
    r.writer.write("k".repeat(4 * WRITE_SLICE));
    r.parse(1);
    expect(r.writes).toHaveLength(2);
    due = true;
    r.parse(1);
    expect(r.writes).toHaveLength(2);
    expect(r.turns).toHaveLength(1);
    // Until the frame has begun, a slice a task.
    await r.nextTurn();
    r.parse(1);
    expect(r.writes).toHaveLength(3);
    expect(r.turns).toHaveLength(1);
    due = false;
    await r.nextTurn();
    r.parse(1);
    expect(r.writes).toHaveLength(4);
    expect(r.turns).toHaveLength(0);
  });

  it("is not asked of a writer that writes whole pieces", () => {
    let asked = 0;
    const r = rig(
      () => null,
      undefined,
      () => (asked++, true),
    );
    r.writer.write("m".repeat(3 * WRITE_SLICE));
    r.writer.write("n");
    r.parse(1);
    expect(r.writes).toHaveLength(2);
    expect(r.turns).toHaveLength(0);
    expect(asked).toBe(0);
  });
});

describe("a key's echo drawn at once", () => {
  it.each([
    ["a small piece after the keys: their echo", "x", 1],
    ["a flood's slice after them: not", "a".repeat(WRITE_SLICE), 0],
    ["a piece with no keys before it", "x", 0, false],
  ])("%s", (_, text, drawn, typed = true) => {
    let echoes = 0;
    const writer = new SlicedWriter(
      { write: (_data, parsed) => parsed(), echoed: () => echoes++ },
      () => Promise.resolve(),
      () => 0,
      () => null,
      new EchoGate(),
    );
    if (typed) writer.awaitEcho();
    writer.write(text);
    expect(echoes).toBe(drawn);
  });
});

describe("a key's echo awaited", () => {
  it("lets the flood beside it go on a slice a task until the echo comes", async () => {
    const g = gateRig();
    g.flood.writer.write("a".repeat(4 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    g.flood.parse();
    // Within its turn, but it yields after each slice.
    expect(g.flood.writes).toHaveLength(1);
    expect(g.flood.turns).toHaveLength(1);
    await g.flood.nextTurn();
    expect(g.flood.writes).toHaveLength(2);
  });

  it("lets the flood go on a slice a task until a frame has drawn the echo, then in whole turns", async () => {
    const g = gateRig();
    g.flood.writer.write("a".repeat(4 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    g.typer.writer.write("x");
    expect(g.typer.writes).toEqual(["x"]);
    g.typer.parse();
    // Taken in, not drawn yet: the flood still yields after each slice.
    g.flood.parse();
    expect(g.flood.turns).toHaveLength(1);
    await g.flood.nextTurn();
    expect(g.flood.writes).toHaveLength(2);
    g.frame();
    expect(g.waiting()).toBe(false);
    // Nothing awaited: slices follow one another within the turn again.
    g.flood.parse();
    expect(g.flood.writes).toHaveLength(3);
    expect(g.flood.turns).toHaveLength(0);
  });

  it("gives the flood its whole turns again after the longest wait when no echo comes", () => {
    const g = gateRig();
    g.flood.writer.write("b".repeat(3 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    expect(g.waitRuns()).toBe(ECHO_WAIT_MS);
    g.flood.parse();
    expect(g.flood.writes).toHaveLength(2);
    expect(g.flood.turns).toHaveLength(0);
  });

  it("takes output written before the keys for no echo", async () => {
    const g = gateRig();
    g.flood.writer.write("c".repeat(4 * WRITE_SLICE));
    g.typer.writer.write("prompt$ ");
    g.typer.writer.awaitEcho();
    g.typer.parse();
    g.frame();
    // Still awaited after the prompt's frame: a slice a task.
    g.flood.parse();
    expect(g.flood.turns).toHaveLength(1);
    await g.flood.nextTurn();
    g.drawn("x");
    g.flood.parse();
    expect(g.flood.writes).toHaveLength(3);
    expect(g.flood.turns).toHaveLength(0);
  });

  it("gives an agent's view turns of its shorter length, and holds the others for its own echo", () => {
    const g = gateRig();
    g.ownWay.writer.write("g".repeat(4 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    g.ownWay.parse(1);
    expect(g.ownWay.writes).toHaveLength(2);
    expect(g.ownWay.turns).toHaveLength(0);
    g.ownWay.parse(ECHO_TURN_MS);
    expect(g.ownWay.turns).toHaveLength(1);
    g.drawn("x");
    g.flood.writer.write("h".repeat(3 * WRITE_SLICE));
    g.ownWay.writer.awaitEcho();
    g.flood.parse();
    expect(g.flood.turns).toHaveLength(1);
  });

  it.each([
    ["typed into just now: whole", 0, false, 3 * WRITE_SLICE],
    ["typed into a while ago: in slices", INPUT_RECENT_MS, false, WRITE_SLICE],
    ["typed into, another terminal's echo awaited since: in slices", 0, true, WRITE_SLICE],
  ])("takes the flood of the terminal typed into %s", (_, after, otherTyped, first) => {
    const g = gateRig();
    g.typer.writer.awaitEcho();
    g.typer.parse(after);
    if (otherTyped) g.flood.writer.awaitEcho();
    g.typer.writer.write("d".repeat(3 * WRITE_SLICE));
    expect(g.typer.writes[0]).toHaveLength(first);
  });

  it("a later key waits again, and the frame of the echo before no longer ends it", async () => {
    const g = gateRig();
    g.flood.writer.write("e".repeat(4 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    g.typer.writer.write("x");
    g.typer.parse();
    g.typer.writer.awaitEcho();
    // The first echo's frame comes after the second key: the flood still yields for the second.
    g.frame();
    g.flood.parse();
    expect(g.flood.turns).toHaveLength(1);
    await g.flood.nextTurn();
    g.drawn("x");
    g.flood.parse();
    expect(g.flood.writes).toHaveLength(3);
    expect(g.flood.turns).toHaveLength(0);
  });

  it("gives the flood its whole turns again at once when the terminal typed into stops", () => {
    const g = gateRig();
    g.flood.writer.write("f".repeat(3 * WRITE_SLICE));
    g.typer.writer.awaitEcho();
    g.typer.writer.stop();
    expect(g.waiting()).toBe(false);
    g.flood.parse();
    expect(g.flood.writes).toHaveLength(2);
    expect(g.flood.turns).toHaveLength(0);
  });
});
