// @vitest-environment happy-dom
// The page-wide engine status: read when a view that shows it appears, and answered by an install.
import { afterAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
import { answerCommands } from "../ipc/testing";
import type { EngineStatus } from "./api";
import { UNKNOWN_STATUS } from "./engine";
import { engineState, readEngineStatus, runInstall } from "./store";

const waiting = holdReads(answerCommands, (cmd) => cmd === "engine_status" || cmd === "engine_install");
// The test files share their modules: the status is left unknown.
afterAll(() => engineState.set(UNKNOWN_STATUS));
const usable: EngineStatus = { ...UNKNOWN_STATUS, available: true, state: "usable", version: "0.4.0", path: "/e" };

describe("the engine status", () => {
  test("a read from before an install answering after it does not take the install back", async () => {
    readEngineStatus();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const before = waiting.shift()!;
    const installed = runInstall(false, () => true);
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const install = waiting.shift()!;
    await install.answer({
      exitCode: 0,
      status: usable,
      output: "",
      installedAt: null,
      permissionDenied: false,
      cancelled: false,
    });
    await installed;
    expect(engineState.get()).toEqual(usable);
    await before.answer(UNKNOWN_STATUS);
    expect(engineState.get()).toEqual(usable);
    // A view that appears later reads the status anew.
    readEngineStatus();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    await waiting.shift()!.answer({ ...usable, version: "0.5.0" });
    expect(engineState.get().version).toBe("0.5.0");
  });
});
