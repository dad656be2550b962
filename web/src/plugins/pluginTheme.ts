// A plugin's theme over the token system: the generated sheet, applying and removing it, the cached
// copy the next window restores before its plugin list arrives, and the frame colour for the shell.
import { logFailure, reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { THEME_KEY } from "../view";
import { setThemeFrame } from "./api";
import { browserStorage } from "../state";

interface PluginThemeReport {
  pluginId: string;
  theme: { id: string; kind: string; tokens: Record<string, string> | [string, string][] };
}

interface CachedPluginTheme {
  id: string;
  kind: "light" | "dark";
  css: string;
}

const PLUGIN_THEME_KEY = "tarnwick.pluginTheme";
const PLUGIN_THEME_STYLE_ID = "tarnwick-plugin-theme";

const TOKEN_MAP: Record<string, string> = {
  "--bg-frame": "--tk-frame",
  "--bg-app": "--tk-background",
  "--bg-island": "--tk-card",
  "--bg-popup": "--tk-popover",
  "--bg-elev": "--tk-muted",
  "--bg-hover": "--tk-accent",
  "--bg-active": "--tk-accent-active",
  "--bg-tree-selected": "--tk-selected",
  "--bg-tree-selected-inactive": "--tk-selected-inactive",
  "--border": "--tk-border",
  "--border-strong": "--tk-border-strong",
  "--fg": "--tk-foreground",
  "--fg-secondary": "--tk-muted-foreground",
  "--fg-subtle": "--tk-foreground-subtle",
  "--fg-faint": "--tk-foreground-disabled",
  "--accent": "--tk-primary",
  "--accent-hover": "--tk-primary-strong",
  "--accent-soft": "--tk-primary-soft",
  "--fg-on-accent": "--tk-primary-foreground",
  "--focus-ring": "--tk-ring",
  "--link": "--tk-link",
  "--link-hover": "--tk-link-hover",
  "--danger": "--tk-destructive",
  "--success": "--tk-ok",
  "--warning": "--tk-warn",
  "--info": "--tk-info",
};

function mappedToken(name: string): string | null {
  if (name.startsWith("--syn-")) return `--tk-${name.slice(2)}`;
  return TOKEN_MAP[name] ?? null;
}

const SAFE_NAME = /^--[a-z0-9-]+$/;
const UNSAFE_VALUE = /[;{}<>\\]/;

function themeKind(kind: string): "light" | "dark" {
  return kind === "light" ? "light" : "dark";
}

// One rule on the root with a plugin theme mark; unsafe names and values are left out.
/** @testOnly */
export function pluginThemeSheet(theme: PluginThemeReport["theme"]): string {
  const entries = Array.isArray(theme.tokens) ? theme.tokens : Object.entries(theme.tokens ?? {});
  const lines = [`  color-scheme: ${themeKind(theme.kind)};`];
  for (const [name, value] of entries) {
    if (!SAFE_NAME.test(name) || typeof value !== "string" || value === "" || UNSAFE_VALUE.test(value)) continue;
    lines.push(`  ${name}: ${value};`);
    const mapped = mappedToken(name);
    if (mapped) lines.push(`  ${mapped}: ${value};`);
  }
  return `:root[data-plugin-theme]:not([data-plugin-theme=""]) {\n${lines.join("\n")}\n}\n`;
}

// "#" with 3, 6 or 8 hex digits, or rgb()/rgba(); anything else is not a frame colour.
/** @testOnly */
export function frameColor(text: string): string | null {
  const value = text.trim().toLowerCase();
  if (/^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.test(value)) return value;
  const m = /^rgba?\(\s*([^)]*)\)$/.exec(value);
  if (!m) return null;
  const parts = m[1].split(/\s*[,/]\s*|\s+/).filter((p) => p !== "");
  if (parts.length !== 3 && parts.length !== 4) return null;
  const hex = (n: number) =>
    Math.min(255, Math.max(0, Math.round(n)))
      .toString(16)
      .padStart(2, "0");
  const channels: number[] = [];
  for (const part of parts.slice(0, 3)) {
    const n = Number(part);
    if (!Number.isFinite(n)) return null;
    channels.push(n);
  }
  let out = `#${channels.map(hex).join("")}`;
  if (parts.length === 4) {
    const a = parts[3];
    const alpha = a.endsWith("%") ? Number(a.slice(0, -1)) / 100 : Number(a);
    if (!Number.isFinite(alpha)) return null;
    if (alpha < 1) out += hex(alpha * 255);
  }
  return out;
}

type Send = (color: string) => Promise<unknown>;

// The theme state of one window. One instance per page (`pluginThemeBridge`); tests make their own.
/** @testOnly */
export class PluginThemeBridge {
  private activeMark: string | null = null;
  private activeKind: "light" | "dark" | null = null;
  private rememberedTheme: "dark" | null = null;
  private lastSent: string | null = null;
  private observer: MutationObserver | null = null;

  constructor(
    private readonly root: HTMLElement = document.documentElement,
    private readonly sendFrame: Send = setThemeFrame,
    private readonly failed: (error: unknown) => void = (e) => reportFailure(text("plugins.frameColorNotSent"), e),
  ) {}

  get active(): string | null {
    return this.activeMark;
  }

  // Applies a theme, or none.
  apply(report: PluginThemeReport | null): void {
    const doc = this.root.ownerDocument;
    doc.getElementById(PLUGIN_THEME_STYLE_ID)?.remove();
    if (!report) {
      const wasOn = this.activeMark !== null || this.root.dataset.pluginTheme !== undefined;
      this.clearMarks();
      if (wasOn) this.restoreViewTheme();
      try {
        browserStorage()?.removeItem(PLUGIN_THEME_KEY);
      } catch (error) {
        // the theme is gone from the page all the same
        logFailure("the cached plugin theme could not be removed", error);
      }
      this.lastSent = null;
      return;
    }
    const kind = themeKind(report.theme.kind);
    const css = pluginThemeSheet(report.theme);
    const mark = `${report.pluginId}/${report.theme.id}`;
    this.setOn(mark, kind, css);
    try {
      browserStorage()?.setItem(PLUGIN_THEME_KEY, JSON.stringify({ id: mark, kind, css } satisfies CachedPluginTheme));
    } catch (error) {
      // the next window starts without the cached theme
      logFailure("the plugin theme could not be cached", error);
    }
    this.tellFrame(mark);
  }

  // Restores the theme the last window applied, before the first plugin list arrives.
  restoreCached(): boolean {
    let cached: unknown;
    try {
      cached = JSON.parse(browserStorage()?.getItem(PLUGIN_THEME_KEY) ?? "null");
    } catch {
      return false;
    }
    if (!cached || typeof cached !== "object") return false;
    const { id, kind, css } = cached as Record<string, unknown>;
    if (typeof id !== "string" || typeof css !== "string") return false;
    const lower = css.toLowerCase();
    if (css.includes("<") || css.includes("\\") || lower.includes("url(") || lower.includes("@import")) return false;
    this.root.ownerDocument.getElementById(PLUGIN_THEME_STYLE_ID)?.remove();
    this.setOn(id, themeKind(String(kind)), css);
    return true;
  }

  dispose(): void {
    this.observer?.disconnect();
    this.observer = null;
  }

  private setOn(mark: string, kind: "light" | "dark", css: string): void {
    if (this.activeMark === null) this.rememberedTheme = this.root.dataset.theme === "dark" ? "dark" : null;
    const style = this.root.ownerDocument.createElement("style");
    style.id = PLUGIN_THEME_STYLE_ID;
    style.textContent = css;
    this.root.ownerDocument.head.appendChild(style);
    this.activeMark = mark;
    this.activeKind = kind;
    this.root.dataset.pluginTheme = mark;
    this.root.dataset.pluginThemeKind = kind;
    this.setTheme(kind);
    this.watch();
  }

  private clearMarks(): void {
    this.dispose();
    delete this.root.dataset.pluginTheme;
    delete this.root.dataset.pluginThemeKind;
    this.activeMark = null;
    this.activeKind = null;
  }

  private setTheme(kind: "light" | "dark"): void {
    if (kind === "dark") this.root.dataset.theme = "dark";
    else delete this.root.dataset.theme;
  }

  private restoreViewTheme(): void {
    let stored: string | null = null;
    try {
      stored = browserStorage()?.getItem(THEME_KEY) ?? null;
    } catch {
      stored = null;
    }
    if (stored === "dark" || stored === "light") this.setTheme(stored);
    else this.setTheme(this.rememberedTheme === "dark" ? "dark" : "light");
  }

  // While a plugin theme is on, a theme change that disagrees with it is remembered as the view's
  // theme and undone.
  private watch(): void {
    if (this.observer || typeof MutationObserver === "undefined") return;
    this.observer = new MutationObserver(() => {
      if (!this.activeKind) return;
      const now = this.root.dataset.theme === "dark" ? "dark" : "light";
      if (now === this.activeKind) return;
      this.rememberedTheme = now === "dark" ? "dark" : null;
      this.setTheme(this.activeKind);
    });
    this.observer.observe(this.root, { attributes: true, attributeFilter: ["data-theme"] });
  }

  private tellFrame(mark: string): void {
    const view = this.root.ownerDocument.defaultView;
    const color = frameColor(view?.getComputedStyle(this.root).getPropertyValue("--tk-frame") ?? "");
    if (!color) return;
    const pair = `${mark}\n${color}`;
    if (pair === this.lastSent) return;
    this.lastSent = pair;
    // A colour that did not arrive is sent again with the next apply.
    this.sendFrame(color).catch((e: unknown) => {
      if (this.lastSent === pair) this.lastSent = null;
      this.failed(e);
    });
  }
}

let bridge: PluginThemeBridge | null = null;

export function pluginThemeBridge(): PluginThemeBridge {
  bridge ??= new PluginThemeBridge();
  return bridge;
}
