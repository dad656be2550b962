// Vim emulation's state in the page: the switch and the handler of each contested stroke (kept in
// local storage, so every window of the page shares them), the mode of the focused editor, and what
// the last vimrc load gave.
import { browserStorage, Store } from "../../state";

const ENABLED_KEY = "tarnwick.editor.vim";
const HANDLERS_KEY = "tarnwick.editor.vim.handlers";

export type Handler = "vim" | "ide";
export type VimMode = "normal" | "insert" | "visual" | "visualLine" | "visualBlock" | "replace";

// The strokes both Vim and the keymap may want: Vim's meaning (a catalog key) and who gets the key
// by default.
export const CONFLICTS: readonly { stroke: string; meaning: string; handler: Handler }[] = [
  { stroke: "Escape", meaning: "editor.vim.meaning.exitToNormalMode", handler: "ide" },
  { stroke: "Ctrl+[", meaning: "editor.vim.meaning.exitToNormalMode", handler: "vim" },
  { stroke: "Ctrl+A", meaning: "editor.vim.meaning.incrementTheNumber", handler: "vim" },
  { stroke: "Ctrl+B", meaning: "editor.vim.meaning.pageUp", handler: "vim" },
  { stroke: "Ctrl+C", meaning: "editor.vim.meaning.exitToNormalMode", handler: "ide" },
  { stroke: "Ctrl+D", meaning: "editor.vim.meaning.scrollHalfAPageDown", handler: "vim" },
  { stroke: "Ctrl+E", meaning: "editor.vim.meaning.scrollALineDown", handler: "vim" },
  { stroke: "Ctrl+F", meaning: "editor.vim.meaning.pageDown", handler: "vim" },
  { stroke: "Ctrl+I", meaning: "editor.vim.meaning.jumpForward", handler: "vim" },
  { stroke: "Ctrl+N", meaning: "editor.vim.meaning.nextLine", handler: "ide" },
  { stroke: "Ctrl+O", meaning: "editor.vim.meaning.jumpBack", handler: "vim" },
  { stroke: "Ctrl+P", meaning: "editor.vim.meaning.previousLine", handler: "ide" },
  { stroke: "Ctrl+Q", meaning: "editor.vim.meaning.visualBlock", handler: "ide" },
  { stroke: "Ctrl+R", meaning: "editor.vim.meaning.redo", handler: "vim" },
  { stroke: "Ctrl+T", meaning: "editor.vim.meaning.indent", handler: "ide" },
  { stroke: "Ctrl+U", meaning: "editor.vim.meaning.scrollHalfAPageUp", handler: "vim" },
  { stroke: "Ctrl+V", meaning: "editor.vim.meaning.visualBlock", handler: "vim" },
  { stroke: "Ctrl+W", meaning: "editor.vim.meaning.deleteTheWordBeforeTheCaret", handler: "vim" },
  { stroke: "Ctrl+X", meaning: "editor.vim.meaning.decrementTheNumber", handler: "vim" },
  { stroke: "Ctrl+Y", meaning: "editor.vim.meaning.scrollALineUp", handler: "vim" },
];

const DEFAULTS = new Map(CONFLICTS.map((c) => [c.stroke, c.handler]));

export function isContested(stroke: string): boolean {
  return DEFAULTS.has(stroke);
}

// The stored overrides: a JSON object of stroke → "vim" | "ide"; anything else is ignored.
/** @testOnly */
export function parseHandlers(raw: string | null | undefined): Record<string, Handler> {
  let value: unknown;
  try {
    value = raw ? JSON.parse(raw) : null;
  } catch {
    return {};
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const out: Record<string, Handler> = {};
  for (const [stroke, h] of Object.entries(value)) if (h === "vim" || h === "ide") out[stroke] = h;
  return out;
}

export function handlerOf(overrides: Record<string, Handler>, stroke: string): Handler {
  return overrides[stroke] ?? DEFAULTS.get(stroke) ?? "vim";
}

// Choosing the default again removes the override.
export function withHandler(overrides: Record<string, Handler>, stroke: string, h: Handler): Record<string, Handler> {
  const next = { ...overrides };
  if (DEFAULTS.get(stroke) === h) delete next[stroke];
  else next[stroke] = h;
  return next;
}

export const vimEnabled = new Store(false);
export const vimHandlers = new Store<Record<string, Handler>>({});
export const vimMode = new Store<VimMode>("normal");

export function readStoredVim(): void {
  const storage = browserStorage();
  vimEnabled.set(storage?.getItem(ENABLED_KEY) === "true");
  const handlers = parseHandlers(storage?.getItem(HANDLERS_KEY));
  if (JSON.stringify(handlers) !== JSON.stringify(vimHandlers.get())) vimHandlers.set(handlers);
}

export function setVimEnabled(on: boolean): void {
  browserStorage()?.setItem(ENABLED_KEY, on ? "true" : "false");
  vimMode.set("normal");
  vimEnabled.set(on);
}

export function setHandlers(next: Record<string, Handler>): void {
  const storage = browserStorage();
  if (Object.keys(next).length === 0) storage?.removeItem(HANDLERS_KEY);
  else storage?.setItem(HANDLERS_KEY, JSON.stringify(next));
  vimHandlers.set(next);
}

// Another window of the page changed them (the settings window, an import).
export function followStoredVim(win: Window = window): () => void {
  readStoredVim();
  const onStorage = (e: StorageEvent) => {
    if (e.key === null || e.key === ENABLED_KEY || e.key === HANDLERS_KEY) readStoredVim();
  };
  win.addEventListener("storage", onStorage);
  return () => win.removeEventListener("storage", onStorage);
}
