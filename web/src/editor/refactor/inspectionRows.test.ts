import { describe, expect, it } from "vitest";
import { profileInEffect } from "../lsp/problems";
import { profileTarget, withOverride } from "./inspectionRows";

describe("the inspection profile the Actions menu writes", () => {
  it.each([
    [{}, "inspections.default", "global"],
    [{ profile: "project" }, "inspections.project", "project"],
    [
      { profile: "ide:strict", ideProfiles: { strict: { name: "Strict", overrides: {} } } },
      "inspections.ideProfiles.strict.overrides",
      "global",
    ],
    [{ profile: "ide:gone" }, "inspections.default", "global"],
    [
      { profile: "project:team", projectProfiles: { team: { name: "Team" } } },
      "inspections.projectProfiles.team.overrides",
      "project",
    ],
    [{ profile: "project:gone" }, "inspections.project", "project"],
  ])("%j is kept at %s", (setting, key, scope) => {
    expect(profileTarget(setting)).toMatchObject({ key, scope });
  });

  it("changes one entry and keeps the rest, so the profile in effect hides or relevels it", () => {
    const setting = { default: { clangd: { severity: "warning" }, "clangd:E1": { severity: "error" } } };
    const target = profileTarget(setting);
    const off = withOverride(target.map, "clangd:E1", { enabled: false });
    expect(off).toEqual({ clangd: { severity: "warning" }, "clangd:E1": { severity: "error", enabled: false } });
    expect(profileInEffect({ default: off })["clangd:E1"]).toEqual({ enabled: false, severity: "error" });
    expect(withOverride(off, "tidy", { severity: "typo" }).tidy).toEqual({ severity: "typo" });
  });
});
