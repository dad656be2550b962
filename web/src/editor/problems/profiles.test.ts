import { describe, expect, test } from "vitest";
import { profileInEffect, type Overrides } from "../lsp/problems";
import {
  copyProfile,
  deleteProfile,
  nameProblem,
  overridesWrite,
  profileById,
  profileList,
  renameProfile,
  restoreDefaults,
  type ProfileLayers,
  type ProfileWrite,
} from "./profiles";

const NAMES = { default: "Default", project: "Project Default" };

// The layers after the writes, as the settings store would keep them.
function applied(layers: ProfileLayers, writes: ProfileWrite[]): ProfileLayers {
  const next = structuredClone(layers) as { global: Record<string, unknown>; project: Record<string, unknown> };
  for (const w of writes) next[w.scope][w.key.replace(/^inspections\./, "")] = w.value;
  return next;
}

const base: ProfileLayers = {
  global: { default: { lint: { enabled: false } }, ideProfiles: { strict: { name: "Strict", overrides: { x: {} } } } },
  project: { project: { "lsp:clangd": { severity: "error" } } },
};

describe("inspection profiles", () => {
  test("the list holds the defaults, then each layer's named profiles; the project's only where offered", () => {
    expect(profileList(base, NAMES, true).map((p) => [p.id, p.name, p.stored])).toEqual([
      ["default", "Default", "ide"],
      ["project", "Project Default", "project"],
      ["ide:strict", "Strict", "ide"],
    ]);
    expect(profileList(base, NAMES, false).map((p) => p.id)).toEqual(["default", "ide:strict"]);
  });

  test("a duplicate is named, keeps the overrides and is what the store then applies", () => {
    const list = profileList(base, NAMES, true);
    const made = copyProfile(base, list[0], "ide", "Default copy");
    expect(made.id).toBe("ide:default-copy");
    const after = applied(base, made.writes);
    const copy = profileById(profileList(after, NAMES, true), made.id);
    expect(copy.name).toBe("Default copy");
    expect(copy.overrides).toEqual({ lint: { enabled: false } });
    const effect: Overrides = profileInEffect({ ...(after.global as object), profile: made.id });
    expect(effect.lint).toEqual({ enabled: false });
  });

  test("copying to the project layer, renaming and deleting change only the named profile's table", () => {
    const list = profileList(base, NAMES, true);
    const made = copyProfile(base, list[2], "project", "Strict");
    expect(made.writes.map((w) => [w.key, w.scope])).toEqual([["inspections.projectProfiles", "project"]]);
    let layers = applied(base, made.writes);
    const copy = profileById(profileList(layers, NAMES, true), made.id);
    layers = applied(layers, renameProfile(layers, copy, "Shared"));
    expect(profileById(profileList(layers, NAMES, true), made.id).name).toBe("Shared");
    layers = applied(layers, deleteProfile(layers, profileById(profileList(layers, NAMES, true), made.id)));
    expect(profileList(layers, NAMES, true).map((p) => p.id)).toEqual(["default", "project", "ide:strict"]);
    expect(renameProfile(layers, list[0], "x")).toEqual([]);
    expect(deleteProfile(layers, list[1])).toEqual([]);
  });

  test("names must be non-empty and unique, the renamed profile's own name aside", () => {
    const list = profileList(base, NAMES, true);
    const cases: [string, (typeof list)[number] | null, string | null][] = [
      ["  ", null, "nameEmpty"],
      ["strict", null, "nameTaken"],
      ["Project Default", null, "nameTaken"],
      ["Strict", list[2], null],
      ["Lenient", null, null],
    ];
    for (const [name, except, want] of cases) expect(nameProblem(list, name, except)).toBe(want);
  });

  test("Restore Defaults clears the overrides where the profile keeps them", () => {
    const list = profileList(base, NAMES, true);
    expect(restoreDefaults(base, list[1])).toEqual([{ key: "inspections.project", value: {}, scope: "project" }]);
    const named = restoreDefaults(base, list[2])[0];
    expect(named.key).toBe("inspections.ideProfiles");
    expect(named.value).toEqual({ strict: { name: "Strict", overrides: {} } });
    expect(overridesWrite(base, list[0], { a: {} })).toEqual({
      key: "inspections.default",
      value: { a: {} },
      scope: "global",
    });
  });

  test("an unknown profile falls back to its layer's default", () => {
    const list = profileList(base, NAMES, true);
    expect(profileById(list, "project:gone").id).toBe("project");
    expect(profileById(list, "ide:gone").id).toBe("default");
    expect(profileById(list, undefined).id).toBe("default");
  });
});
