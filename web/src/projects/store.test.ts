// @vitest-environment happy-dom
// The projects as each projects_changed reads them again: the page's calls and the event stream are
// separate connections, and the calls run on threads of their own, so the answers can come back in
// any order.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import type { ProjectInfo } from "./api";
import { projectsState, startProjects } from "./store";

interface Lists {
  listed: ProjectInfo[];
  recent: unknown[];
  claimed: string[];
}
const COMMANDS: Record<string, keyof Lists> = {
  projects_list: "listed",
  projects_recent: "recent",
  projects_claimed_threads: "claimed",
};

const waiting = holdReads(answerCommands, (cmd) => cmd in COMMANDS);

let stop: () => void;
beforeAll(() => {
  stop = startProjects();
});
afterAll(() => {
  stop?.();
  // The test files share their modules: the lists are left empty.
  projectsState.set({ listed: [], recent: [], claimed: [], recentReady: false });
});

// The three reads of one reload, once sent; answering it answers all three.
async function sent(): Promise<(lists: Lists) => Promise<unknown>> {
  await vi.waitFor(() => expect(waiting).toHaveLength(3));
  const reads = waiting.splice(0);
  return (lists) => Promise.all(reads.map((read) => read.answer(lists[COMMANDS[read.cmd]])));
}

const changed = () =>
  dispatchStreamMessage({ event: "event", data: JSON.stringify({ event: "projects_changed", payload: ["p"] }) });
const project = (id: string, developments: string[]): ProjectInfo =>
  ({ id, name: id, root: `/p/${id}`, developments: developments.map((d) => ({ id: d, name: d })) }) as ProjectInfo;
const shown = () => projectsState.get().listed.map((p) => `${p.id}:${(p.developments ?? []).map((d) => d.id)}`);

describe("the projects read again at each change", () => {
  test("an older read answering after a newer one does not bring back a development that is gone", async () => {
    const first = await sent();
    await first({ listed: [project("p", ["d1", "d2"])], recent: [], claimed: ["t1", "t2"] });
    expect(shown()).toEqual(["p:d1,d2"]);
    // A development's deletion announces the change twice, the second once it is gone: two reads,
    // the first still on its way when the second answers.
    changed();
    const before = await sent();
    changed();
    const after = await sent();
    await after({ listed: [project("p", ["d1"])], recent: [], claimed: ["t1"] });
    expect(shown()).toEqual(["p:d1"]);
    await before({ listed: [project("p", ["d1", "d2"])], recent: [], claimed: ["t1", "t2"] });
    expect(shown()).toEqual(["p:d1"]);
    expect(projectsState.get().claimed).toEqual(["t1"]);
  });
});
