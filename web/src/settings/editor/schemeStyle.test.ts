import { describe, expect, it } from "vitest";
import { schemeOf } from "./schemeStyle";

const state = (editor: Record<string, unknown>) => ({
  answer: { defaults: { editor: { colorScheme: "theme-default" } }, global: { values: { editor } } },
  changed: new Map(),
});

describe("the window's editor scheme", () => {
  it("sets a built-in scheme as the root's attribute, with its overrides as variables", () => {
    const shown = schemeOf(
      state({ colorScheme: "one-dark", colorOverrides: { "one-dark": { keyword: { bold: true } } } }),
    );
    expect(shown.builtIn).toBe("one-dark");
    expect(shown.css).toContain("--tk-syn-keyword-bold: bold;");
    // Inside an editor the bold takes the editor's own bold weight.
    expect(shown.css).toContain(".cm-editor.cm-editor {\n  --tk-syn-keyword-bold: var(--cm-bold-weight, 700);\n}");
  });

  it("paints a custom scheme's colours over the theme, and nothing for an unknown or malformed one", () => {
    const custom = schemeOf(
      state({
        colorScheme: "custom-dusk",
        customSchemes: {
          "custom-dusk": { name: "Dusk", parent: "dark", attributes: { keyword: { foreground: "#00ff00" } } },
        },
      }),
    );
    expect(custom).toEqual({
      builtIn: "default",
      css: ':root:root:root,\n:root:root:root[data-theme="dark"] {\n  --tk-syn-keyword: #00ff00;\n}\n',
    });
    expect(schemeOf(state({ colorScheme: "custom-gone", customSchemes: { "custom-gone": { name: 3 } } }))).toEqual({
      builtIn: "default",
      css: "",
    });
  });
});
