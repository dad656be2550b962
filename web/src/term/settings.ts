// The terminal settings of the current thread, read again before each opening; numbers out of their
// range are clamped and values of the wrong type give the default.
import {
  terminalSettingsDefaults,
  type TerminalSettings as StoredSettings,
} from "../settings/generated/settingsSchema";
import { lookup } from "../settings/store";

// With the weights of the font the panes draw with (the editor's when they use its font).
export type TerminalSettings = StoredSettings & { fontWeight: number; fontWeightBold: number };

export const DEFAULT_SETTINGS: TerminalSettings = { ...terminalSettingsDefaults, fontWeight: 400, fontWeightBold: 700 };

const FALLBACK_FONTS = [
  "Symbols Nerd Font Mono",
  "JetBrainsMono Nerd Font Mono",
  "JetBrainsMono Nerd Font",
  "MesloLGS NF",
  "MesloLGS Nerd Font",
  "Hack Nerd Font",
  "FiraCode Nerd Font",
  "Hasklug Nerd Font",
  "CaskaydiaCove Nerd Font",
  "monospace",
];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// Rounded to 50 and held between 100 and 900; else the default.
/** @testOnly */
export function fontWeight(value: unknown, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  const r = Math.round(value / 50) * 50;
  return Math.min(900, Math.max(100, r));
}

// `read(key)` gives a dotted key's effective value.
/** @testOnly */
export function terminalSettings(read: (key: string) => unknown): TerminalSettings {
  const s: TerminalSettings = { ...DEFAULT_SETTINGS, env: {} };
  // Texts and switches of the right type; the numbers, the shape and the map are read below.
  const own = s as unknown as Record<string, unknown>;
  for (const [k, fallback] of Object.entries(DEFAULT_SETTINGS)) {
    const v = read(`terminal.${k}`);
    if (k === "cursorShape") continue;
    if ((typeof fallback === "string" || typeof fallback === "boolean") && typeof v === typeof fallback) own[k] = v;
  }
  if (!s.tabName) s.tabName = "Local";
  const num = (k: "fontSize" | "lineHeight" | "columnWidth", lo: number, hi: number) => {
    const v = read(`terminal.${k}`);
    if (typeof v === "number" && Number.isFinite(v)) s[k] = clamp(v, lo, hi);
  };
  const shape = read("terminal.cursorShape");
  if (shape === "Block" || shape === "Underline" || shape === "Vertical") s.cursorShape = shape;
  num("fontSize", 6, 72);
  num("lineHeight", 0.5, 3);
  num("columnWidth", 0.5, 2);
  const env = read("terminal.env");
  if (env && typeof env === "object" && !Array.isArray(env))
    for (const [k, v] of Object.entries(env)) if (typeof v === "string") s.env[k] = v;
  // The editor's font, when the terminal uses it.
  if (s.useEditorFont) {
    const family = read("editor.fontFamily");
    const size = read("editor.fontSize");
    if (typeof family === "string" && family) s.fontFamily = family;
    s.fontSize = typeof size === "number" && Number.isFinite(size) ? clamp(size, 6, 72) : DEFAULT_SETTINGS.fontSize;
    s.fontWeight = fontWeight(read("editor.fontWeight"), 400);
    s.fontWeightBold = fontWeight(read("editor.boldFontWeight"), 700);
    const fallback = read("editor.fallbackFont");
    if (!s.fallbackFontFamily && typeof fallback === "string") s.fallbackFontFamily = fallback;
  }
  s.fontFamily = [s.fontFamily, s.fallbackFontFamily, ...FALLBACK_FONTS]
    .filter((f) => f)
    .map((f) => (/[\s,]/.test(f) && !/^["']/.test(f) && f !== "monospace" ? `"${f}"` : f))
    .join(", ");
  return s;
}

// The effective settings from the answer of editor_settings_get: the thread's merged values first.
export function fromAnswer(answer: unknown): TerminalSettings {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const layer = (a.global && typeof a.global === "object" ? a.global : {}) as Record<string, unknown>;
  const sources = [a.settings, a.effective, layer.values, layer.content, a.defaults];
  return terminalSettings((key) => {
    for (const src of sources) {
      const v = lookup(src, key);
      if (v !== undefined) return v;
    }
    return undefined;
  });
}

// The folder a tab opens in: the setting replaces the thread's folder when absolute, else is
// resolved against it (a leading "./" dropped).
export function startFolder(base: string, setting: string): string {
  const s = setting.trim();
  if (!s) return base;
  if (s.startsWith("/") || s.startsWith("~/") || /^[A-Za-z]:[\\/]/.test(s)) return s;
  const rest = s.replace(/^\.\//, "");
  return `${base.replace(/\/+$/, "")}/${rest}`;
}
