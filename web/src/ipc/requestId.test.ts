import { expect, it } from "vitest";
import { requestIdGenerator } from "./requestId";

it("makes prefix, base-36 time and a counter of its own", () => {
  const tools = requestIdGenerator("tools", () => 1_700_000_000_000);
  const other = requestIdGenerator("cmp", () => 35);
  expect(tools()).toBe(`tools-${(1_700_000_000_000).toString(36)}-1`);
  expect(tools()).toBe(`tools-${(1_700_000_000_000).toString(36)}-2`);
  expect(other()).toBe("cmp-z-1");
});
