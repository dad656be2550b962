// The pure rules of the plugin pages: versions, the catalog's install state, filtering, the status and
// permission texts, the ids of plugin actions and tool windows, the checks of a setting's value, and
// the coalescing of the host's "commandsChanged".
import type { BadgeTone } from "../components";
import type { CatalogEntry, PluginInfo, SettingDecl } from "./api";

// The numeric parts before the first "-" or "+", missing or non-numeric ones counting 0.
/** @testOnly */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v
      .split(/[-+]/, 1)[0]
      .split(".")
      .map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

type CatalogState = "installed" | "update" | "install";

export function catalogState(
  entry: Pick<CatalogEntry, "id" | "version">,
  installed: readonly PluginInfo[],
): CatalogState {
  const plugin = installed.find((p) => p.id === entry.id);
  if (!plugin) return "install";
  return compareVersions(entry.version, plugin.version) > 0 ? "update" : "installed";
}

type Searchable = Pick<PluginInfo, "id" | "name" | "description" | "authors" | "commands">;

function matchesQuery(entry: Searchable, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  const has = (s: string | null | undefined) => (s ?? "").toLowerCase().includes(q);
  return (
    has(entry.name) ||
    has(entry.id) ||
    has(entry.description) ||
    entry.authors.some(has) ||
    entry.commands.some((c) => has(c.title))
  );
}

export function filterEntries<T extends Searchable>(list: readonly T[], query: string): T[] {
  return list.filter((e) => matchesQuery(e, query));
}

const STATUS: Record<string, { key: string; tone: BadgeTone }> = {
  active: { key: "plugins.status.active", tone: "ok" },
  static: { key: "plugins.status.static", tone: "info" },
  disabled: { key: "plugins.status.disabled", tone: "neutral" },
  failed: { key: "plugins.status.failed", tone: "error" },
  needsApproval: { key: "plugins.status.needsApproval", tone: "warn" },
};

export function statusDisplay(status: string): { key: string; tone: BadgeTone } {
  return STATUS[status] ?? { key: "plugins.status.disabled", tone: "neutral" };
}

const PERMISSIONS: Record<string, string> = {
  "project-read": "plugins.permission.projectRead",
  "editor-read": "plugins.permission.editorRead",
  "editor-write": "plugins.permission.editorWrite",
};

// The catalog key of a permission's text, or null for one shown as it is.
export function permissionKey(id: string): string | null {
  return PERMISSIONS[id] ?? null;
}

export const actionIdOf = (pluginId: string, commandId: string) => `plugin.${pluginId}.${commandId}`;
export const toolWindowIdOf = (pluginId: string, windowId: string) => `plugin.${pluginId}.${windowId}`;

// The plugins' authors joined, or the id.
export function authorsText(entry: Pick<PluginInfo, "authors" | "id">): string {
  return entry.authors.length > 0 ? entry.authors.join(", ") : entry.id;
}

export const RESERVED_SETTING = "excluded-projects";

// Whether a stored value still fits its declaration; the others show the default.
export function storedFits(decl: SettingDecl, value: unknown): boolean {
  if (value === null || value === undefined) return true;
  switch (decl.type) {
    case "toggle":
      return typeof value === "boolean";
    case "number":
      return typeof value === "number" && inRange(decl, value);
    case "choice":
      return typeof value === "string" && (decl.options ?? []).includes(value);
    default:
      return true;
  }
}

function inRange(decl: Pick<SettingDecl, "min" | "max">, n: number): boolean {
  return Number.isFinite(n) && (decl.min === null || n >= decl.min) && (decl.max === null || n <= decl.max);
}

// The hint of a number setting, as a catalog key and its values, or null without bounds.
export function rangeHint(
  decl: Pick<SettingDecl, "min" | "max">,
): { key: string; params: Record<string, number> } | null {
  if (decl.min !== null && decl.max !== null)
    return { key: "plugins.observe.range", params: { min: decl.min, max: decl.max } };
  if (decl.min !== null) return { key: "plugins.observe.atLeast", params: { min: decl.min } };
  if (decl.max !== null) return { key: "plugins.observe.atMost", params: { max: decl.max } };
  return null;
}

// A typed number text as the value to save, or null while it is not one within the range.
export function typedNumber(decl: Pick<SettingDecl, "min" | "max">, typed: string): number | null {
  if (typed.trim() === "") return null;
  const n = Number(typed);
  return inRange(decl, n) ? n : null;
}

// Runs `fire` once `delayMs` after the first of a burst of calls.
export class Coalescer {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly fire: () => void,
    private readonly delayMs = 30,
  ) {}

  poke(): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.fire();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

// View tones as badges and as notices.
export function badgeTone(tone: unknown): BadgeTone {
  switch (tone) {
    case "info":
      return "info";
    case "success":
      return "ok";
    case "warning":
      return "warn";
    case "error":
      return "error";
    default:
      return "neutral";
  }
}

export function noticeTone(tone: unknown): "info" | "warning" | "error" {
  return tone === "warning" ? "warning" : tone === "error" ? "error" : "info";
}

// Only a base64 PNG from a question becomes an image.
export function questionImage(image: string | null | undefined): string | null {
  if (typeof image !== "string" || image === "" || !/^[A-Za-z0-9+/]+={0,2}$/.test(image)) return null;
  return `data:image/png;base64,${image}`;
}
