import { expect, test } from "vitest";
import { typedNumber, steppedNumber } from "../options";
import { changedGroup, formatDatePattern, formatMoment, portForKind, proxyProblem, zoomOptions } from "./rules";
import { withEngine, withKeepAwake } from "./preferences";
import { viewWithFamily, viewWithSize, viewWithThemeChoice } from "./viewRecord";

test("a stored zoom off the list is listed in its place; one outside the limits is not", () => {
  expect(zoomOptions(105).slice(4, 8)).toEqual([90, 100, 105, 110]);
  expect(zoomOptions(110)).toHaveLength(13);
  expect(zoomOptions(400)).toHaveLength(13);
});

test.each([
  ["d MMM yy", "5 Mar 24"],
  ["dd.MM.yyyy", "05.03.2024"],
  ["MMMM d, yyyy", "March 5, 2024"],
  ["M/d/yy", "3/5/24"],
])("the pattern %j gives %j", (pattern, expected) => {
  expect(formatDatePattern(new Date(2024, 2, 5, 14, 7), pattern)).toBe(expected);
});

test("pretty formatting names recent moments", () => {
  const now = new Date(2024, 2, 5, 14, 7);
  const format = { overrideSystem: true, pattern: "d MMM yy", use24Hour: false, pretty: true };
  const texts = {
    momentsAgo: "Moments ago",
    minAgo: (n: number) => `${n} min ago`,
    today: (t: string) => `Today ${t}`,
    yesterday: (t: string) => `Yesterday ${t}`,
  };
  const at = (ms: number) => formatMoment(new Date(now.getTime() - ms), now, format, texts);
  expect(at(10_000)).toBe("Moments ago");
  expect(at(5 * 60_000)).toBe("5 min ago");
  expect(at(2 * 3_600_000)).toBe("Today 12:07 PM");
  expect(at(20 * 3_600_000)).toBe("Yesterday 6:07 PM");
  expect(at(3 * 86_400_000)).toBe("2 Mar 24");
  expect(formatMoment(new Date(now), now, { ...format, pretty: false, use24Hour: true }, texts)).toBe("5 Mar 24 14:07");
});

test.each([
  [80, "http", "socks", 1080],
  [8080, "http", "socks", 8080],
  [1080, "socks", "http", 80],
])("port %d from %s to %s is %d", (port, from, to, expected) => {
  expect(portForKind(port, from, to as "http" | "socks")).toBe(expected);
});

test.each([
  [{ mode: "auto", host: "" }, null],
  [{ mode: "manual", host: " " }, "hostEmpty"],
  [{ mode: "manual", host: "a@b" }, "hostInvalid"],
  [{ mode: "manual", host: "proxy", port: 0 }, "port"],
  [{ mode: "manual", host: "proxy", port: 80, authenticate: true, login: "" }, "loginEmpty"],
  [{ mode: "manual", host: "proxy", port: 80, authenticate: false }, null],
])("proxy %j: %s", (p, problem) => {
  expect(proxyProblem(p)).toBe(problem);
});

test("a group set back to the default has no entry", () => {
  expect(changedGroup({ display: "sticky", log: true }, { display: "balloon" })).toBeNull();
  expect(changedGroup(undefined, { log: false })).toEqual({ display: "balloon", log: false });
});

test("the number field takes numbers within its limits and steps within them", () => {
  const limits = { min: 1, max: 65536, step: 64, integer: true };
  expect(typedNumber("512", limits)).toBe(512);
  expect(typedNumber("0", limits)).toBeNull();
  expect(typedNumber("1.5", limits)).toBeNull();
  expect(typedNumber("5e2", limits)).toBeNull();
  expect(steppedNumber(65500, 1, limits)).toBe(65536);
  expect(steppedNumber(0.1, 1, { min: 0, max: 1, step: 0.2 })).toBe(0.3);
});

test("the view record keeps only what differs from the defaults", () => {
  expect(viewWithSize(viewWithFamily({}, "app", "plex-sans"), "app", "13")).toEqual({});
  expect(viewWithSize({}, "app", "14")).toEqual({ app: { size: 14 } });
  expect(viewWithSize({}, "app", "99")).toEqual({});
  expect(viewWithFamily({ tasks: { family: "system" } }, "tasks", "")).toEqual({});
  const dark = viewWithThemeChoice({}, "dark");
  expect(dark).toEqual({ theme: "dark" });
  expect(viewWithThemeChoice(dark!, "dark")).toBeNull();
  expect(viewWithThemeChoice(dark!, "light")).toEqual({});
});

test("the engine path and keep-awake store only what is not the default", () => {
  expect(withEngine({ drovikarExe: "/old", x: 1 }, "")).toEqual({ x: 1 });
  expect(withEngine({}, "/bin/drovik")).toEqual({ drovikarExe: "/bin/drovik" });
  expect(withKeepAwake({}, false)).toEqual({ keepAwakeDuringRuns: false });
  expect(withKeepAwake({ keepAwakeDuringRuns: false }, true)).toEqual({});
});
