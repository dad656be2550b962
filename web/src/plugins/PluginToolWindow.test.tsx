// @vitest-environment happy-dom
import { afterEach, describe, expect, test } from "vitest";
import { mount } from "../components/testing";
import { ViewNodes } from "./PluginToolWindow";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("plugin view nodes", () => {
  test("draw a plugin's markup as characters and an unknown kind as a notice beside the rest", () => {
    const markup = `<img src=x onerror="window.__ran = 1"><a href="https://example.com">link</a>`;
    const { container } = mount(
      <ViewNodes
        pluginId="p"
        nodes={[
          { kind: "text", text: markup, tone: null },
          { kind: "heading", text: "<b>Head</b>" },
          { kind: "fields", rows: [{ label: "<i>a</i>", value: "b" }] },
          { kind: "table", columns: ["c"], rows: [["<script>x</script>"]] },
          { kind: "sparkle", text: "?" },
          { kind: "code", text: "after" },
        ]}
      />,
    );
    expect(container.querySelector("img, a, b, i, script")).toBeNull();
    expect(container.textContent).toContain(markup);
    expect(container.querySelector("h3")?.textContent).toBe("<b>Head</b>");
    expect(container.textContent).toContain("Unknown view node kind: sparkle");
    expect(container.querySelector("pre")?.textContent).toBe("after");
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
  });
});
