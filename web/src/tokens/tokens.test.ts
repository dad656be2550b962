import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";

// Declarations of one rule of the sheet, by selector.
function declarations(css: string, selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  expect(start, `rule ${selector}`).toBeGreaterThanOrEqual(0);
  const body = css.slice(css.indexOf("{", start) + 1, css.indexOf("\n}", start));
  const out = new Map<string, string>();
  for (const m of body.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/(--tk-[a-z0-9-]+)\s*:\s*([^;]+);/g)) {
    out.set(m[1], m[2].replace(/\s+/g, " ").trim());
  }
  return out;
}

const css = readFileSync(new URL("./tokens.css", import.meta.url), "utf8");
const light = declarations(css, ":root");
const dark = declarations(css, ':root[data-theme="dark"]');

// token, light, dark
const CORE: [string, string, string][] = [
  ["primary", "#3871e1", "#3871e1"],
  [
    "primary-strong",
    "color-mix(in srgb, var(--tk-primary) 86%, #000000)",
    "color-mix(in srgb, var(--tk-primary) 86%, #dfe1e5)",
  ],
  [
    "primary-dim",
    "color-mix(in srgb, var(--tk-primary) 40%, transparent)",
    "color-mix(in srgb, var(--tk-primary) 40%, transparent)",
  ],
  [
    "primary-soft",
    "color-mix(in srgb, var(--tk-primary) 16%, transparent)",
    "color-mix(in srgb, var(--tk-primary) 16%, transparent)",
  ],
  ["primary-foreground", "#ffffff", "#ffffff"],
  ["ring", "#3871e1", "#3871e1"],
  ["link", "#2f5eb9", "#71a1fe"],
  ["link-hover", "#2e4d89", "#92b7ff"],
  ["control", "#ffffff", "transparent"],
  ["border-control", "#d1d3d9", "#40434a"],
  ["border-checkbox", "#a8adbd", "#5f6269"],
  ["border", "#e9eaee", "#26282c"],
  ["border-subtle", "#e9eaee", "#26282c"],
  ["border-strong", "#d1d3d9", "#40434a"],
  ["toolbar-hover", "#00000012", "#ffffff17"],
  ["toolbar-pressed", "#00000020", "#ffffff29"],
  ["toolbar-selected", "#d0dffe", "#2e4d89"],
  ["tab-selected", "#e3ebfe", "#233558"],
  ["tab-selected-border", "#a7c5ff", "#2e4d89"],
  ["popup-border", "#d1d3d9", "#33353b"],
  ["dialog", "#f7f8f9", "#191a1c"],
  ["tooltip", "#ffffff", "#33353b"],
  ["tooltip-foreground", "#000000", "#d1d3d9"],
  ["tooltip-border", "#d1d3d9", "#33353b"],
  ["caption-close-hover", "#c42b1c", "#c42b1c"],
  ["caption-close-pressed", "#b3271a", "#b3271a"],
  ["caption-close-foreground", "#ffffff", "#ffffff"],
  ["frame", "#e9eaee", "#26282c"],
  ["background", "#ffffff", "#191a1c"],
  ["card", "#ffffff", "#191a1c"],
  ["popover", "#ffffff", "#26282c"],
  ["secondary", "#ededed", "#2e2f30"],
  ["muted", "#f7f8f9", "#212326"],
  ["muted-foreground", "#5f6269", "#9fa2a8"],
  ["accent", "#ededed", "#2e2f30"],
  ["accent-active", "#dddfe4", "#40434a"],
  ["selected", "#d0dffe", "#2a4371"],
  ["selected-inactive", "#e9eaee", "#33353b"],
  ["row-hover", "#00000008", "#ffffff10"],
  ["scrim", "rgb(0 0 0 / 16%)", "rgb(0 0 0 / 45%)"],
  ["foreground", "#000000", "#d1d3d9"],
  ["foreground-subtle", "#73767c", "#73767c"],
  ["foreground-disabled", "#9fa2a8", "#5f6269"],
  ["destructive", "#c54e58", "#f57e84"],
  ["destructive-foreground", "#ffffff", "#ffffff"],
  ["destructive-soft", "#fff6f5", "#56272b"],
  ["ok", "#338555", "#6db083"],
  ["ok-soft", "#f5faf3", "#203b2a"],
  ["warn", "#a56906", "#d59637"],
  ["warn-soft", "#fff6e9", "#44321d"],
  ["info", "#3871e1", "#548af7"],
  ["info-soft", "#f7f8ff", "#233558"],
  ["git-added", "#338555", "#6db083"],
  ["git-modified", "#a56906", "#d59637"],
  ["git-deleted", "#c54e58", "#f57e84"],
  ["git-untracked", "#73767c", "#73767c"],
  ["file-config", "#1558bc", "oklch(.68 .07 250)"],
  ["file-doc", "#9e4c00", "oklch(.64 .09 25)"],
  ["shadow-tooltip", "0 4px 12px rgb(0 0 0 / 12%)", "0 4px 12px rgb(0 0 0 / 40%)"],
  ["shadow-popup", "0 6px 20px rgb(0 0 0 / 12%)", "0 6px 20px rgb(0 0 0 / 45%)"],
  [
    "shadow-overlay",
    "0 0 0 .5px rgb(0 0 0 / 10%), 0 10px 24px rgb(0 0 0 / 10%), 0 24px 72px rgb(0 0 0 / 20%)",
    "0 0 0 .5px rgb(0 0 0 / 60%), 0 10px 24px rgb(0 0 0 / 35%), 0 24px 72px rgb(0 0 0 / 45%)",
  ],
  [
    "focus-ring",
    "0 0 0 1px var(--tk-background), 0 0 0 3px var(--tk-ring)",
    "0 0 0 1px var(--tk-background), 0 0 0 3px var(--tk-ring)",
  ],
  ["halo", "0 0 0 3px #ffffff", "0 0 0 3px var(--tk-background)"],
  ["glow-working", "0 0 0 2px #e9f2fe", "0 0 8px var(--tk-info)"],
];

describe("design tokens", () => {
  test.each(CORE)("--tk-%s is %s in light and %s in dark", (name, lightValue, darkValue) => {
    expect(light.get(`--tk-${name}`)).toBe(lightValue);
    expect(dark.get(`--tk-${name}`) ?? light.get(`--tk-${name}`)).toBe(darkValue);
  });

  test("structural tokens are declared once, on the root", () => {
    const structural: [string, string][] = [
      ["--tk-font-sans", '"Inter Variable", Inter, system-ui, -apple-system, sans-serif'],
      ["--tk-font-mono", '"IBM Plex Mono", ui-monospace, SFMono-Regular, Menlo, Consolas, monospace'],
      ["--tk-text-2xs", "12px"],
      ["--tk-text-3xl", "32px"],
      ["--tk-leading-code", "1.55"],
      ["--tk-space-05", "2px"],
      ["--tk-space-8", "64px"],
      ["--tk-radius-selection", "5px"],
      ["--tk-z-tooltip", "60"],
      ["--tk-dur-shimmer", "1.1s"],
      ["--tk-ease-out", "cubic-bezier(0, 0, .2, 1)"],
      ["--tk-titlebar-lights", "82px"],
      ["--tk-row-h-sm", "20px"],
      ["--tk-ring-border", "0 0 0 1px var(--tk-border) inset"],
      ["--tk-project-gradient-strength", "22%"],
    ];
    for (const [name, value] of structural) {
      expect(light.get(name), name).toBe(value);
      expect(dark.has(name), name).toBe(false);
    }
    expect(light.get("--tk-font-editor")?.startsWith('"JetBrains Mono Variable", ')).toBe(true);
  });
});

describe("editor colour schemes", () => {
  const schemes = readFileSync(new URL("./schemes.css", import.meta.url), "utf8");
  const SCHEME_TOKENS = [
    "bg",
    "panel",
    "fg",
    "muted",
    "selection",
    "line",
    "accent",
    "red",
    "orange",
    "yellow",
    "green",
    "cyan",
    "blue",
    "magenta",
    "violet",
    "comment",
    "keyword",
    "type",
    "number",
    "variable",
    "property",
    "string",
    "tag",
    "escape",
  ];

  test.each(["dark-hc", "solarized-light", "solarized-dark", "one-light", "one-dark"])(
    "%s declares every scheme token",
    (name) => {
      const rule = declarations(schemes, `:root[data-editor-scheme="${name}"]`);
      expect([...rule.keys()].sort()).toEqual(SCHEME_TOKENS.map((t) => `--tk-scheme-${t}`).sort());
    },
  );

  test("every syntax and editor token has a light value, a dark value and a scheme mapping", () => {
    const lightRule = declarations(schemes, ":root");
    const darkRule = declarations(schemes, ':root[data-theme="dark"]');
    const start = schemes.lastIndexOf(':root[data-editor-scheme="dark-hc"],');
    const mapping = declarations(schemes.slice(start).replace(/^[\s\S]*?\{/, ":map {"), ":map");
    const names = [...lightRule.keys()].filter((n) => n.startsWith("--tk-syn-") || n.startsWith("--tk-editor-"));
    expect(names.filter((n) => n.startsWith("--tk-syn-")).length).toBe(29);
    expect(names.filter((n) => n.startsWith("--tk-editor-")).length).toBe(15);
    expect([...lightRule.keys()].filter((n) => n.startsWith("--tk-terminal-ansi-")).length).toBe(16);
    for (const name of names) {
      expect(darkRule.has(name), name).toBe(true);
      expect(mapping.get(name), name).toMatch(/var\(--tk-scheme-/);
    }
  });
});

// The project tree's, the settings window's, version control's, the welcome screen's and the tool
// windows' tokens: each is read by a rule
// or a view, so a theme that sets it changes what it names.
describe("the area tokens", () => {
  const SRC = new URL("../", import.meta.url);
  const sheets = {
    "--tk-pt-": "projecttree/projecttree.css",
    "--tk-set-": "settings/settings.css",
    "--tk-vcs-": "vcs/VcsWindows.css",
    "--tk-welcome-": "workbench/welcome.css",
    "--tk-tw-": "toolwindows/toolwindows.css",
  };
  function sources(dir: URL, out: string[] = []): string[] {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const url = new URL(entry.name + (entry.isDirectory() ? "/" : ""), dir);
      if (entry.isDirectory()) sources(url, out);
      else if (/\.(css|ts|tsx)$/.test(entry.name) && !/\.test\./.test(entry.name)) out.push(readFileSync(url, "utf8"));
    }
    return out;
  }
  const all = sources(SRC).join("\n");

  test.each(Object.entries(sheets))("every %s token declared in %s is read", (prefix, sheet) => {
    const css = readFileSync(new URL(sheet, SRC), "utf8");
    const declared = [...css.matchAll(/(--tk-[a-z0-9-]+)\s*:/g)].map((m) => m[1]).filter((n) => n.startsWith(prefix));
    expect(declared.length).toBeGreaterThan(10);
    // A lane colour is read by its number.
    const read = (n: string) =>
      all.includes(`var(${n})`) ||
      all.includes(`var(${n},`) ||
      all.includes(`"${n}"`) ||
      /--tk-vcs-log-lane-\d/.test(n);
    expect(declared.filter((n) => !read(n))).toEqual([]);
  });
});
