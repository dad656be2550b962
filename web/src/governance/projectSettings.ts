// The project page's rules: external folders shown absolute, what a save sends, and which added
// folders came back stored absolute.
import type { ProjectExternal } from "../projects/api";

// A path that starts with a separator, or a drive letter and one, is absolute already.
export function absoluteExternal(path: string, root: string): string {
  if (/^[\\/]/.test(path) || /^[A-Za-z]:[\\/]/.test(path)) return path;
  return `${root.replace(/[\\/]+$/, "")}/${path}`;
}

// Whether an external is shown as outside the project folder: the folder itself (".", stored or not
// with a trailing separator) is the project's own, though the back end counts it as not below it.
export function outsideProject(e: ProjectExternal, root: string): boolean {
  if (!e.outside) return false;
  const plain = (p: string) =>
    p
      .replace(/\\/g, "/")
      .split("/")
      .filter((part, i) => part !== "." && (part !== "" || i === 0))
      .join("/");
  return plain(absoluteExternal(e.path, root)) !== plain(root);
}

export function storedAbsolute(e: ProjectExternal): boolean {
  return /^[\\/]/.test(e.path) || /^[A-Za-z]:[\\/]/.test(e.path);
}

export interface ProjectForm {
  name: string;
  description: string;
  trunk: string;
  autoPropose: boolean;
  delegate: boolean;
  externals: string[];
}

export interface ProjectRead {
  name: string;
  description?: string;
  trunk?: string | null;
  autoPropose?: boolean;
  delegateOff?: boolean;
}

export function formOf(p: ProjectRead, externals: string[]): ProjectForm {
  return {
    name: p.name,
    description: p.description ?? "",
    trunk: p.trunk ?? "",
    autoPropose: p.autoPropose === true,
    delegate: p.delegateOff !== true,
    externals,
  };
}

// The trunk, the proposal switch and the delegate switch go only when they changed.
export function updateOf(id: string, read: ProjectForm, form: ProjectForm): Record<string, unknown> {
  return {
    id,
    name: form.name.trim(),
    description: form.description,
    externals: form.externals,
    ...(form.trunk.trim() !== read.trunk.trim() ? { trunk: form.trunk.trim() } : {}),
    ...(form.autoPropose !== read.autoPropose ? { autoPropose: form.autoPropose } : {}),
    ...(form.delegate !== read.delegate ? { delegateOff: !form.delegate } : {}),
  };
}

// The folders added in this save that the back end kept absolute.
export function addedAbsolute(added: readonly string[], saved: readonly ProjectExternal[], root: string): string[] {
  const wanted = new Set(added);
  return saved.filter((e) => storedAbsolute(e) && wanted.has(absoluteExternal(e.path, root))).map((e) => e.path);
}

// Preferences with the coordination server's values; a blank value is removed, not stored empty.
export interface ServerSettings {
  stellwortUrl: string;
  stellwortTokenPath: string;
  stellwortClientTokenPath: string;
}

const SERVER_KEYS = ["stellwortUrl", "stellwortTokenPath", "stellwortClientTokenPath"] as const;

export function serverOf(preferences: Record<string, unknown>): ServerSettings {
  const s = (k: string) => (typeof preferences[k] === "string" ? (preferences[k] as string) : "");
  return {
    stellwortUrl: s("stellwortUrl"),
    stellwortTokenPath: s("stellwortTokenPath"),
    stellwortClientTokenPath: s("stellwortClientTokenPath"),
  };
}

export function withServer(preferences: Record<string, unknown>, server: ServerSettings): Record<string, unknown> {
  const next = { ...preferences };
  for (const k of SERVER_KEYS) {
    const v = server[k].trim();
    if (v === "") delete next[k];
    else next[k] = v;
  }
  return next;
}

export function sameServer(a: ServerSettings, b: ServerSettings): boolean {
  return SERVER_KEYS.every((k) => a[k].trim() === b[k].trim());
}
