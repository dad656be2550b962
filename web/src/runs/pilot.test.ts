import { describe, expect, it } from "vitest";
import {
  answered,
  deliveryText,
  outsideOf,
  pilotQuestions,
  pilotTone,
  step,
  type Pilot,
  type PilotListTask,
  type StepFacts,
} from "./pilot";

const dev = (id: string, over: Partial<PilotListTask> = {}): PilotListTask => ({
  id,
  summary: `do ${id}`,
  kind: "development",
  ready: true,
  pending: true,
  dependsOn: [],
  ...over,
});
const gov = (id: string, over: Partial<PilotListTask> = {}) => dev(id, { kind: "governance", ...over });

function pilot(list: PilotListTask[], over: Partial<Pilot> = {}): Pilot {
  return {
    id: "p1",
    developmentId: "d1",
    threadId: "t1",
    artifact: "PIECE-1",
    root: "/gov",
    originTask: 7,
    behindAccepted: false,
    mode: "parallel",
    state: "active",
    stopRequested: false,
    startedWith: list.map((t) => t.id),
    tasks: Object.fromEntries(list.map((t) => [t.id, { status: "waiting" as const }])),
    list,
    runs: [],
    questions: [],
    outside: {},
    withheld: [],
    ...over,
  };
}
const facts = (over: Partial<StepFacts> = {}): StepFacts => ({
  deliveries: [],
  working: false,
  retakeState: () => undefined,
  ...over,
});
const statuses = (p: Pilot) => Object.fromEntries(Object.entries(p.tasks).map(([k, v]) => [k, v.status]));

describe("the pilot's step", () => {
  it("in parallel launches every ready development task and delivers one governance task", () => {
    const out = step(pilot([dev("A"), dev("B"), gov("G"), gov("H")]), facts());
    expect(out.launch).toEqual(["A", "B"]);
    expect(out.deliver).toEqual(["G"]);
    expect(statuses(out.pilot)).toEqual({ A: "launched", B: "launched", G: "delivering", H: "waiting" });
    expect(out.pilot.state).toBe("active");
  });

  it("in sequence a governance task held by a working agent holds the batch; in parallel development still launches", () => {
    const list = [gov("G"), dev("A")];
    const held = step(pilot(list, { mode: "sequential" }), facts({ working: true }));
    expect([held.launch, held.deliver]).toEqual([[], []]);
    expect(held.pilot.tasks.G).toMatchObject({ status: "waiting", reason: "agentWorking" });
    expect(held.withheld).toEqual([{ task: "G", why: "heldForWorking" }]);
    // Recorded once: the next step holds it again without a new record.
    expect(step(held.pilot, facts({ working: true })).withheld).toEqual([]);
    const parallel = step(pilot(list), facts({ working: true }));
    expect([parallel.launch, parallel.deliver]).toEqual([["A"], []]);
  });

  it.each([
    [0, "done", "active"],
    [12, "failed", "failed"],
    [null, "failed", "failed"],
    [14, "retaking", "active"],
  ] as const)("a run that exits %s leaves its task %s (pilot %s)", (code, status, state) => {
    const p = pilot([dev("A"), dev("B", { ready: false })], {
      runs: [{ ordinal: 3, identifier: "A", exitCode: code }],
      tasks: { A: { status: "launched", ordinal: 3 }, B: { status: "waiting" } },
    });
    const out = step(p, facts());
    expect(out.pilot.tasks.A.status).toBe(status);
    expect(out.pilot.state).toBe(state);
    if (status === "failed") expect(out.pilot.tasks.B.status).toBe("willNotRun");
    expect(out.retake).toEqual(status === "retaking" ? ["A"] : []);
  });

  it("a retake at its limit fails the task", () => {
    const p = pilot([dev("A")], { runs: [{ ordinal: 3, identifier: "A", exitCode: 10 }] });
    expect(step(p, facts({ retakeState: () => "parada_por_tope" })).pilot.tasks.A.status).toBe("failed");
  });

  it("another pilot's accepted delivery shows the task delivered and is not delivered again", () => {
    const deliveries = [
      { id: "x", pilot: "p0", task: "G", threadId: "t1", state: "accepted" as const, requestedAt: 1, acceptedAt: 2 },
    ];
    const out = step(pilot([gov("G")]), facts({ deliveries }));
    expect(out.deliver).toEqual([]);
    expect(out.pilot.tasks.G.status).toBe("delivered");
    expect(out.withheld).toEqual([{ task: "G", why: "skippedDuplicate" }]);
  });

  it("a delivery with no answer fails the batch", () => {
    const deliveries = [
      { id: "x", pilot: "p1", task: "G", threadId: "t1", state: "noAnswer" as const, requestedAt: 1 },
    ];
    const out = step(pilot([gov("G"), dev("A", { ready: false })]), facts({ deliveries }));
    expect(statuses(out.pilot)).toEqual({ G: "noAnswer", A: "willNotRun" });
    expect(out.pilot.state).toBe("failed");
  });

  it("ends done when the list says every task is done, and stopped after a stop", () => {
    const done = step(pilot([dev("A", { pending: false })]), facts());
    expect([done.pilot.state, done.finished]).toEqual(["done", true]);
    const stopped = step(pilot([dev("A", { ready: false })], { stopRequested: true }), facts());
    expect(stopped.pilot.state).toBe("stopped");
  });

  it("leaves outside the refused tasks and those that depend on them", () => {
    const list = [dev("A"), dev("B", { dependsOn: ["A"] }), dev("C", { dependsOn: ["B"] }), dev("D")];
    expect(outsideOf(list, { A: "no" })).toEqual({
      A: { kind: "refused", error: "no" },
      B: { kind: "dependsOn", on: "A" },
      C: { kind: "dependsOn", on: "B" },
    });
  });

  it("gives the session the collapsed id and the summary, with no escape sequence of its own", () => {
    expect(deliveryText(" T-1 \t x ", "")).toBe("T-1 x");
    expect(deliveryText("T-1", "Close the rates")).toBe("T-1\nClose the rates");
  });
});

describe("the pilot's questions", () => {
  const asked = (id: string, run: number, over: Record<string, unknown> = {}) => ({
    id,
    by: "pilot",
    developmentId: "d1",
    run,
    ...over,
  });
  const running = (code: number) =>
    pilot([dev("A"), dev("B")], {
      runs: [
        { ordinal: 4, identifier: "A", exitCode: code },
        { ordinal: 5, identifier: "B" },
      ],
      tasks: { A: { status: "retaking", ordinal: 4 }, B: { status: "launched", ordinal: 5 } },
    });

  it("are those it asked, for its development, about one of its runs", () => {
    const p = running(11);
    const listed = [
      asked("q1", 4),
      asked("q2", 4, { by: "agent" }),
      asked("q3", 4, { developmentId: "d2" }),
      asked("q4", 9),
      { id: "q5", by: "pilot", developmentId: "d1" },
    ];
    expect(pilotQuestions(p, listed)).toEqual([{ id: "q1", identifier: "A" }]);
    // One whose answer is being sent stays, though a list read meanwhile no longer holds it.
    const held = { ...p, questions: [{ id: "q0", identifier: "B" }] };
    expect(pilotQuestions(held, listed, new Set(["q0"]))).toEqual([
      { id: "q1", identifier: "A" },
      { id: "q0", identifier: "B" },
    ]);
    expect(pilotQuestions(held, listed)).toEqual([{ id: "q1", identifier: "A" }]);
    // A task waiting on one of them waits for the answer, and nothing else starts meanwhile.
    const out = step({ ...p, questions: [{ id: "q1", identifier: "A" }] }, facts());
    expect(out.pilot.tasks.A).toMatchObject({ status: "awaitingAnswer", questionId: "q1" });
    expect(out.retake).toEqual([]);
  });

  it.each([
    [11, { developer: "split it", reviewer: "split it" }],
    [14, undefined],
  ])("an answer about a run that exited %i relaunches its task with %o", (code, instruct) => {
    const p = { ...running(code), questions: [{ id: "q1", identifier: "A" }] };
    const out = answered(p, "q1", "split it");
    expect(out.task).toBe("A");
    expect(out.instruct).toEqual(instruct);
    expect(out.pilot.questions).toEqual([]);
    expect(out.pilot.runs.map((r) => r.ordinal)).toEqual([5]);
    // In flight until the new start answers: no retake of the old run is asked for.
    const next = step(out.pilot, facts());
    expect(next.pilot.tasks.A.status).toBe("launched");
    expect([next.retake, next.launch]).toEqual([[], []]);
  });

  it("an answer to a stopping pilot, or to a question it does not hold, launches nothing", () => {
    const p = { ...running(11), questions: [{ id: "q1", identifier: "A" }] };
    const stopping = answered({ ...p, stopRequested: true }, "q1", "x");
    expect(stopping.task).toBeUndefined();
    expect(stopping.pilot.questions).toEqual([]);
    expect(answered(p, "q9", "x")).toEqual({ pilot: p });
  });
});

describe("the pilot's mark in the rail", () => {
  it.each([
    ["active", "running"],
    ["done", "done"],
    ["failed", "failed"],
    ["stopped", null],
    [undefined, null],
  ] as const)("a pilot %s shows %s", (state, tone) => {
    expect(pilotTone(state)).toBe(tone);
  });
});
