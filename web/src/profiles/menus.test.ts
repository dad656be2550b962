import { expect, test } from "vitest";
import { findItem } from "../floor/menus";
import { profileItems } from "./menus";

test("Agent Profiles without a handler in this window is disabled", () => {
  const menus = (h: Parameters<typeof profileItems>[0]) => [{ id: "agents", label: "Agents", items: profileItems(h) }];
  expect(findItem(menus({}), "agents.profiles")?.disabled).toBe(true);
  expect(findItem(menus({ agentProfiles: () => {} }), "agents.profiles")?.disabled).toBe(false);
});
