// A shell without an operation answers that it does not know the command: that reads as "not
// offered"; any other failure reaches the caller.
import { afterEach, expect, it } from "vitest";
import { setIpcContext } from "../ipc";
import { answerCommands } from "../ipc/testing";
import { appVersion, homeFolder, shellWindow } from "./api";

afterEach(() => setIpcContext(null));

function shellAnswering(answers: Record<string, [number, unknown]>) {
  answerCommands((cmd) => answers[cmd] ?? [400, { error: `command ${cmd} not found` }]);
}

it("reads a missing operation as not offered", async () => {
  shellAnswering({});
  await expect(shellWindow.minimize()).resolves.toBeUndefined();
  expect(await shellWindow.isMaximized()).toBe(false);
  expect(await shellWindow.requestClose()).toBe(false);
  expect(await homeFolder()).toBeNull();
  expect(await appVersion()).toBeNull();
  await expect(shellWindow.destroy()).rejects.toBe("command window:destroy not found");
});

it("answers what the shell answers and hands other failures on", async () => {
  shellAnswering({
    "window:is_maximized": [200, true],
    "window:close": [200, null],
    "path:resolve_directory": [200, "/home/me"],
    "app:version": [200, "1.2.3"],
    "window:minimize": [400, { error: "window:minimize is not allowed here" }],
  });
  expect(await shellWindow.isMaximized()).toBe(true);
  expect(await shellWindow.requestClose()).toBe(true);
  expect(await homeFolder()).toBe("/home/me");
  expect(await appVersion()).toBe("1.2.3");
  await expect(shellWindow.minimize()).rejects.toBe("window:minimize is not allowed here");
});

it("reads an empty home folder as unknown", async () => {
  shellAnswering({ "path:resolve_directory": [200, ""] });
  expect(await homeFolder()).toBeNull();
});
