// @vitest-environment happy-dom
import { afterEach, describe, expect, test } from "vitest";
import { mount } from "../components/testing";
import { RailDevelopment } from "./RailToolbar";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("a development row in the rail", () => {
  test.each([
    ["whole", undefined, false, null],
    ["cut short by a crash", { confirmDirty: true, confirmUnmerged: false }, false, "Deletion cut short"],
    // The deletion under way says so itself.
    ["being deleted", { confirmDirty: true, confirmUnmerged: true }, true, null],
  ])("%s", (_name, deleting, busy, badge) => {
    const { container } = mount(
      <RailDevelopment development={{ id: "d1", name: "Dev", deleting }} selected={false} busy={busy} onMenu={null}>
        {null}
      </RailDevelopment>,
    );
    expect(container.querySelector("[data-deletion-cut-short]")?.textContent ?? null).toBe(badge);
  });
});
