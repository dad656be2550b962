import { expect, test } from "vitest";
import { REPEAT_GUARD_MS, RepeatGuard } from "./editCommands";

test("undo and redo from the native menu right after the page's own shortcut are dropped", () => {
  const guard = new RepeatGuard();
  expect(guard.accept("undo", 0)).toBe(true);
  guard.handledByPage("undo", 1000);
  expect(guard.accept("undo", 1000 + REPEAT_GUARD_MS - 1)).toBe(false);
  // The other command, and anything that is not undo or redo, pass.
  expect(guard.accept("redo", 1001)).toBe(true);
  expect(guard.accept("copy", 1001)).toBe(true);
  expect(guard.accept("undo", 1000 + REPEAT_GUARD_MS)).toBe(true);
});
