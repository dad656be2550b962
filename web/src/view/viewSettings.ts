// The view record: theme and the font family and size of three scopes (application, agent terminal,
// tasks panels). The record holds only what differs from the defaults, so {} is the default view.
import { browserStorage } from "../state";
import { logFailure } from "../ipc";

interface ScopeFont {
  family?: string;
  size?: number;
}

export interface ViewRecord {
  app?: ScopeFont;
  terminal?: ScopeFont;
  tasks?: ScopeFont;
  theme?: "dark";
}

export type ScopeName = "app" | "terminal" | "tasks";

interface FamilyChoice {
  id: string;
  name: string;
  stack: string;
}

const INTER = '"Inter Variable", Inter, system-ui, -apple-system, sans-serif';

const APP_FAMILIES: readonly FamilyChoice[] = [
  { id: "plex-sans", name: "Inter", stack: INTER },
  { id: "system", name: "System", stack: 'system-ui, "Segoe UI", Roboto, Arial, sans-serif' },
  {
    id: "plex-mono",
    name: "IBM Plex Mono",
    stack: '"IBM Plex Mono", ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
  },
];

// Where Cascadia Mono or Consolas is not installed (Linux, as a rule), the embedded IBM Plex Mono
// stands in for it, not whatever monospace face the system has.
const TERMINAL_FAMILIES: readonly FamilyChoice[] = [
  { id: "cascadia", name: "Cascadia Mono", stack: '"Cascadia Mono", Consolas, "IBM Plex Mono", monospace' },
  { id: "plex-mono", name: "IBM Plex Mono", stack: '"IBM Plex Mono", Consolas, monospace' },
  { id: "consolas", name: "Consolas", stack: 'Consolas, "IBM Plex Mono", monospace' },
];

interface ScopeSpec {
  families: readonly FamilyChoice[];
  defaultFamily: string | null;
  defaultSize: number | null;
  minSize: number;
  maxSize: number;
}

export const SCOPES: Record<ScopeName, ScopeSpec> = {
  app: { families: APP_FAMILIES, defaultFamily: "plex-sans", defaultSize: 13, minSize: 11, maxSize: 20 },
  terminal: { families: TERMINAL_FAMILIES, defaultFamily: "cascadia", defaultSize: 13, minSize: 10, maxSize: 24 },
  // No defaults: the tasks panels inherit the application's face and size.
  tasks: { families: APP_FAMILIES, defaultFamily: null, defaultSize: null, minSize: 11, maxSize: 20 },
};

const BASE_TEXT_SIZE = 13;

// The eight text-size tokens and their sizes at the base size.
const TEXT_TOKENS: readonly (readonly [string, number])[] = [
  ["--tk-text-2xs", 12],
  ["--tk-text-xs", 13],
  ["--tk-text-sm", 14],
  ["--tk-text-md", 15],
  ["--tk-text-lg", 16],
  ["--tk-text-xl", 20],
  ["--tk-text-2xl", 24],
  ["--tk-text-3xl", 32],
];

export function sizesOffered(scope: ScopeName): number[] {
  const { minSize, maxSize } = SCOPES[scope];
  return Array.from({ length: maxSize - minSize + 1 }, (_, i) => minSize + i);
}

interface ResolvedScope {
  family: FamilyChoice | null;
  size: number | null;
}

// An unknown family id or a size outside the offered range falls back to the scope's default.
export function resolveScope(view: ViewRecord, scope: ScopeName): ResolvedScope {
  const spec = SCOPES[scope];
  const chosen = view[scope];
  const byId = (id: string | null | undefined) => spec.families.find((f) => f.id === id) ?? null;
  const family = byId(chosen?.family) ?? byId(spec.defaultFamily);
  const size = chosen?.size;
  const valid = typeof size === "number" && Number.isInteger(size) && size >= spec.minSize && size <= spec.maxSize;
  return { family, size: valid ? size : spec.defaultSize };
}

// Each text token becomes round(base × S / 13) px.
/** @testOnly */
export function scaledTextSizes(size: number): [string, string][] {
  return TEXT_TOKENS.map(([name, base]) => [name, `${Math.round((base * size) / BASE_TEXT_SIZE)}px`]);
}

// The overrides a scope asks for: the family stack when it differs from the scope's default, and the
// text sizes when the size differs from the scope's default size. The tasks scope has no defaults, so
// whatever it chooses applies over the application's inherited values.
function scopeOverrides(view: ViewRecord, scope: "app" | "tasks"): [string, string][] {
  const { family, size } = resolveScope(view, scope);
  const spec = SCOPES[scope];
  const out: [string, string][] = [];
  if (family && family.id !== spec.defaultFamily) out.push(["--tk-font-sans", family.stack]);
  if (size !== null && size !== spec.defaultSize) out.push(...scaledTextSizes(size));
  return out;
}

// Keeps only what differs from the defaults; an empty scope is dropped.
export function normalizeView(input: unknown): ViewRecord {
  const out: ViewRecord = {};
  if (!input || typeof input !== "object") return out;
  const raw = input as Record<string, unknown>;
  for (const scope of ["app", "terminal", "tasks"] as const) {
    const value = raw[scope];
    if (!value || typeof value !== "object") continue;
    const spec = SCOPES[scope];
    const { family, size } = value as Record<string, unknown>;
    const entry: ScopeFont = {};
    if (typeof family === "string" && family !== spec.defaultFamily) entry.family = family;
    if (typeof size === "number" && size !== spec.defaultSize) entry.size = size;
    if (Object.keys(entry).length > 0) out[scope] = entry;
  }
  if (raw.theme === "dark") out.theme = "dark";
  return out;
}

// One field of one scope changed; the result is normalised again.
export function withScopeField(
  view: ViewRecord,
  scope: ScopeName,
  field: "family" | "size",
  value: string | number | undefined,
): ViewRecord {
  const entry: ScopeFont = { ...view[scope] };
  if (value === undefined) delete entry[field];
  else (entry as Record<string, unknown>)[field] = value;
  return normalizeView({ ...view, [scope]: entry });
}

export function withTheme(view: ViewRecord, theme: "light" | "dark"): ViewRecord {
  return normalizeView({ ...view, theme: theme === "dark" ? "dark" : undefined });
}

export function sameView(a: ViewRecord, b: ViewRecord): boolean {
  return JSON.stringify(normalizeView(a)) === JSON.stringify(normalizeView(b));
}

const APP_SCOPE_TOKENS = ["--tk-font-sans", ...TEXT_TOKENS.map(([name]) => name)];

// On the root: drop the previous overrides, then set what the application scope asks for.
export function applyAppScope(view: ViewRecord, root: HTMLElement = document.documentElement): void {
  for (const name of APP_SCOPE_TOKENS) root.style.removeProperty(name);
  for (const [name, value] of scopeOverrides(view, "app")) root.style.setProperty(name, value);
}

// The same pair of overrides as an inline style for the tasks panels.
export function tasksStyle(view: ViewRecord): Record<string, string> {
  return Object.fromEntries(scopeOverrides(view, "tasks"));
}

export function terminalFont(view: ViewRecord): { family: string; size: number } {
  const { family, size } = resolveScope(view, "terminal");
  return { family: (family ?? TERMINAL_FAMILIES[0]).stack, size: size ?? BASE_TEXT_SIZE };
}

export const THEME_KEY = "tarnwick.theme";

// Sets or removes the root's theme and remembers it for the next window's splash. A storage that
// cannot be written leaves the page themed all the same.
export function applyTheme(view: ViewRecord, root: HTMLElement = document.documentElement): void {
  const dark = view.theme === "dark";
  if (dark) root.dataset.theme = "dark";
  else delete root.dataset.theme;
  try {
    browserStorage()?.setItem(THEME_KEY, dark ? "dark" : "light");
  } catch (error) {
    // The next boot page paints the light default.
    logFailure("the theme could not be stored for the next start", error);
  }
}

// Editor colour schemes and their kinds; "default" follows the theme and sets no attribute.
export const EDITOR_SCHEMES = {
  default: null,
  "dark-hc": "dark",
  "solarized-light": "light",
  "solarized-dark": "dark",
  "one-light": "light",
  "one-dark": "dark",
} as const satisfies Record<string, "light" | "dark" | null>;

export function applyEditorScheme(scheme: string, root: HTMLElement = document.documentElement): void {
  if (scheme !== "default" && scheme in EDITOR_SCHEMES) root.dataset.editorScheme = scheme;
  else delete root.dataset.editorScheme;
}
