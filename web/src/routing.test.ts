import { expect, it } from "vitest";
import { routeForLabel } from "./routing";

it("routes by the settings- prefix alone", () => {
  expect(routeForLabel("main")).toEqual({ kind: "workbench", label: "main" });
  expect(routeForLabel("project-3")).toEqual({ kind: "workbench", label: "project-3" });
  expect(routeForLabel("settings-main")).toEqual({ kind: "settings", parent: "main" });
  expect(routeForLabel("settings-project-3")).toEqual({ kind: "settings", parent: "project-3" });
  expect(routeForLabel("settings-")).toEqual({ kind: "settings", parent: "" });
  expect(routeForLabel("Settings-main")).toEqual({ kind: "workbench", label: "Settings-main" });
  expect(routeForLabel(null)).toEqual({ kind: "workbench", label: "" });
});
