// Where this page talks to: its window label, the per-run token and the origin of the two endpoints.
import { logFailure } from "./errors";

// The token and label come from the page URL (?token=, ?label=) and are kept in session storage so a
// reload of the same window still works.

export interface IpcContext {
  token: string;
  label: string;
  baseUrl: string;
  fetch: typeof fetch;
}

const TOKEN_KEY = "tarnwick.token";
const LABEL_KEY = "tarnwick.label";
const DEFAULT_LABEL = "main";

let override: Partial<IpcContext> | null = null;
let cached: IpcContext | null = null;

function sessionGet(key: string): string | null {
  try {
    return globalThis.sessionStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function sessionSet(key: string, value: string): void {
  try {
    globalThis.sessionStorage?.setItem(key, value);
  } catch (error) {
    // Storage may be off; the value then lives only as long as this page.
    logFailure("a value could not be kept in the session's storage", error);
  }
}

// The value of `name` in the query, remembered in session storage under `key`.
function fromQueryOrSession(query: URLSearchParams, name: string, key: string): string | null {
  const value = query.get(name);
  if (value !== null && value !== "") {
    sessionSet(key, value);
    return value;
  }
  return sessionGet(key);
}

function readContext(): IpcContext {
  const location = globalThis.location;
  const query = new URLSearchParams(location?.search ?? "");
  return {
    token: fromQueryOrSession(query, "token", TOKEN_KEY) ?? "",
    label: fromQueryOrSession(query, "label", LABEL_KEY) ?? DEFAULT_LABEL,
    baseUrl: location?.origin && location.origin !== "null" ? location.origin : "",
    fetch: (...args) => globalThis.fetch(...args),
  };
}

export function ipcContext(): IpcContext {
  if (!cached) cached = { ...readContext(), ...override };
  return cached;
}

// The label of the window this page runs in ("main", "project-3", "settings-main"...).
export function currentLabel(): string {
  return ipcContext().label;
}

// For tests and embedders: replace parts of the context (null restores what the URL gives).
export function setIpcContext(parts: Partial<IpcContext> | null): void {
  override = parts;
  cached = null;
}

// Whether the context's fetch is not the page's own: every request then goes through it.
export function fetchReplaced(): boolean {
  return override?.fetch !== undefined;
}

export function tokenHeader(): Record<string, string> {
  return { "X-Tarnwick-Token": ipcContext().token };
}
