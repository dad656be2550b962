import { describe, expect, test, vi } from "vitest";
import { closeEventStream } from "../ipc/events";
import { onDocDirty, onDocLanguage, onDocPatched } from "./api";

describe("document events", () => {
  test("a subscription that cannot start is handed to the failure callback; a stopped one is not", async () => {
    // No program answers here, so the event stream cannot open.
    const failed = vi.fn();
    const silent = vi.fn();
    onDocPatched(() => {}, failed);
    onDocDirty(() => {}, failed);
    onDocLanguage(() => {}, failed);
    onDocPatched(() => {}, silent)();
    await vi.waitFor(() => expect(failed).toHaveBeenCalledTimes(3), { timeout: 10_000 });
    expect(silent).not.toHaveBeenCalled();
    closeEventStream();
  });
});
