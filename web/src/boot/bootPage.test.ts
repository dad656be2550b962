// The boot page's inline scripts, run as shipped (web/index.html) against a small stand-in document.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";

const html = readFileSync(join(__dirname, "..", "..", "index.html"), "utf8");
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
const [themeScript, bornRunningScript, lastResortScript] = inline;

interface El {
  id?: string;
  textContent?: string;
  dataset: Record<string, string>;
  removed?: boolean;
  remove(): void;
}

function element(id?: string): El {
  return {
    id,
    dataset: {},
    remove() {
      this.removed = true;
    },
  };
}

function page(storage: Record<string, string> | "broken", search = "") {
  const root = element();
  const head: El[] = [];
  const splash = element("splash");
  const step = element("splash-step");
  step.textContent = "arrancando…";
  const byId: Record<string, El> = { splash, "splash-step": step };
  const document = {
    documentElement: root,
    head: { appendChild: (e: El) => head.push(e) },
    createElement: () => element(),
    getElementById: (id: string) => (byId[id] && !byId[id].removed ? byId[id] : null),
  };
  const localStorage = {
    getItem: (key: string) => {
      if (storage === "broken") throw new Error("storage is off");
      return key in storage ? storage[key] : null;
    },
  };
  const timers: Array<() => void> = [];
  const run = (code: string) =>
    new Function("document", "localStorage", "location", "setTimeout", "URLSearchParams", code)(
      document,
      localStorage,
      { search },
      (fn: () => void, ms: number) => {
        expect(ms).toBe(8000);
        timers.push(fn);
      },
      URLSearchParams,
    );
  return { root, head, splash, step, run, timers };
}

const pluginTheme = (theme: unknown) => ({ "tarnwick.pluginTheme": JSON.stringify(theme) });

it("has the three inline scripts in document order", () => {
  expect(inline).toHaveLength(3);
  expect(html.indexOf('id="splash"')).toBeLessThan(html.indexOf('id="root"'));
  expect(html).toContain('<div class="step" id="splash-step">arrancando…</div>');
  expect(html).toContain('role="status" aria-live="polite"');
});

it("paints the dark theme only for the value dark", () => {
  for (const [value, theme] of [
    ["dark", "dark"],
    ["light", undefined],
    ["Dark", undefined],
  ] as const) {
    const p = page({ "tarnwick.theme": value });
    p.run(themeScript);
    expect(p.root.dataset.theme).toBe(theme);
  }
  const broken = page("broken");
  broken.run(themeScript);
  expect(broken.root.dataset).toEqual({});
});

it("applies a cached plugin theme that cannot load anything", () => {
  const light = page({
    "tarnwick.theme": "dark",
    ...pluginTheme({ id: "p.light", css: ":root{--tk-x:1}", kind: "light" }),
  });
  light.run(themeScript);
  expect(light.root.dataset).toEqual({ pluginTheme: "p.light", pluginThemeKind: "light" });
  expect(light.head).toMatchObject([{ id: "tarnwick-plugin-theme", textContent: ":root{--tk-x:1}" }]);

  const other = page(pluginTheme({ id: "p.x", css: "a{}", kind: "sepia" }));
  other.run(themeScript);
  expect(other.root.dataset).toEqual({ theme: "dark", pluginTheme: "p.x", pluginThemeKind: "dark" });

  for (const css of ["a{background:URL(x)}", "</style><script>", "a{content:'\\41'}"]) {
    const refused = page(pluginTheme({ id: "bad", css, kind: "dark" }));
    refused.run(themeScript);
    expect(refused.head).toEqual([]);
    expect(refused.root.dataset).toEqual({});
  }
  for (const stored of [
    { "tarnwick.pluginTheme": "{not json" },
    pluginTheme({ id: 1, css: "a{}" }),
    pluginTheme("x"),
  ]) {
    const ignored = page(stored);
    ignored.run(themeScript);
    expect(ignored.head).toEqual([]);
  }
});

it("removes the splash at once in a window born while the application runs", () => {
  const opened = page({}, "?label=project-2&window=opened");
  opened.run(bornRunningScript);
  expect(opened.splash.removed).toBe(true);
  const first = page({}, "?label=main");
  first.run(bornRunningScript);
  expect(first.splash.removed).toBeUndefined();
});

it("marks a late start-up after 8 s without removing the splash", () => {
  const late = page({});
  late.run(lastResortScript);
  late.timers[0]();
  expect(late.splash.dataset.stuck).toBe("true");
  expect(late.step.textContent).toBe("el arranque está tardando más de lo normal…");
  expect(late.splash.removed).toBeUndefined();

  const leaving = page({});
  leaving.splash.dataset.leaving = "true";
  leaving.run(lastResortScript);
  leaving.timers[0]();
  expect(leaving.splash.dataset.stuck).toBeUndefined();
  expect(leaving.step.textContent).toBe("arrancando…");
});
