// Applying a loaded vimrc to the Vim library, and the ex commands that reach the workbench: save,
// close, and any action by id.
import { Vim, type CodeMirrorV } from "@replit/codemirror-vim";
import type { EditorView } from "@codemirror/view";
import { actionById, actionEnabled, invokeAction } from "../../floor/actions";
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { descriptorOf } from "../../keymap/api";
import {
  optionStep,
  parseLine,
  translateAction,
  type Ignored,
  type Loaded,
  type MapContext,
  type Origin,
} from "./vimrc";

export interface Mapping {
  context: MapContext;
  lhs: string;
  rhs: string;
  noremap: boolean;
  action?: string;
  source: Origin;
}

export interface RcState {
  path: string | null;
  mappings: Mapping[];
  ignored: Ignored[];
  loaded: boolean;
}

const libraryContext = (c: MapContext): string | undefined => (c === "all" ? undefined : c);

function known(name: string): boolean {
  return !(Vim.getOption(name) instanceof Error);
}

// Registered in this window, or described in the action catalogue.
export function declaredAction(id: string): boolean {
  return !!actionById(id) || !!descriptorOf(id);
}

function setOption(arg: string): "unknownOption" | "refused" | null {
  const step = optionStep(arg, known);
  if (!step) return "unknownOption";
  let result: unknown;
  if (step.kind === "value") {
    const now = Vim.getOption(step.name);
    const numeric = typeof now === "number" || (now === undefined && /^-?\d+$/.test(step.value));
    result = Vim.setOption(step.name, numeric ? Number(step.value) : step.value);
  } else if (step.kind === "toggle") result = Vim.setOption(step.name, !Vim.getOption(step.name));
  else result = Vim.setOption(step.name, step.kind === "on");
  return result instanceof Error ? "refused" : null;
}

// The mappings this page gave Vim, newest last. They are taken back one by one: the library's own
// mapclear counts entries and miscounts once a default mapping (the leader key's) was removed.
const given: { lhs: string; ctx: string | undefined }[] = [];

function give(lhs: string, rhs: string, ctx: string | undefined, noremap: boolean): void {
  if (noremap) Vim.noremap(lhs, rhs, ctx as string);
  else Vim.map(lhs, rhs, ctx as string);
  given.push({ lhs, ctx });
}

function takeBack(keep: (m: { lhs: string; ctx: string | undefined }) => boolean): void {
  for (let i = given.length - 1; i >= 0; i--) {
    if (keep(given[i])) continue;
    Vim.unmap(given[i].lhs, given[i].ctx as string);
    given.splice(i, 1);
  }
}

// Every mapping cleared, then the lines applied in order; a line that cannot be applied is listed.
export function applyVimrc(loaded: Loaded): RcState {
  defineExCommands();
  takeBack(() => false);
  const state = { leader: "\\" };
  const mappings: Mapping[] = [];
  const ignored: Ignored[] = [...loaded.ignored];
  for (const line of loaded.lines) {
    const ignore = (reason: Ignored["reason"]) => ignored.push({ ...line, text: line.text.trim(), reason });
    try {
      const p = parseLine(line.text, state);
      const source = { file: line.file, line: line.line };
      switch (p.kind) {
        case "skip":
        case "leader":
          break;
        case "ignored":
          ignore(p.reason);
          break;
        case "set": {
          for (const arg of p.args) {
            const failed = setOption(arg);
            if (failed) ignore(failed);
          }
          break;
        }
        case "map": {
          const ctx = libraryContext(p.context);
          if (p.usesLeader) {
            const leader = state.leader;
            takeBack((g) => g.lhs !== leader);
            for (const c of new Set([ctx, undefined])) Vim.unmap(leader, c as string);
          }
          if (p.action !== undefined) {
            const id = translateAction(p.action);
            if (!declaredAction(id)) {
              ignore("unknownAction");
              break;
            }
            // From insert mode the ex command runs after one Ctrl+O, so the keys type nothing.
            give(p.lhs, `${p.context === "insert" ? "<C-o>" : ""}:action ${id}<CR>`, ctx, true);
            mappings.push({
              context: p.context,
              lhs: p.lhs,
              rhs: `<Action>(${id})`,
              noremap: true,
              action: id,
              source,
            });
          } else {
            give(p.lhs, p.rhs, ctx, p.noremap);
            mappings.push({ context: p.context, lhs: p.lhs, rhs: p.rhs, noremap: p.noremap, source });
          }
          break;
        }
        case "unmap": {
          const ctx = libraryContext(p.context);
          if (given.some((g) => g.lhs === p.lhs && g.ctx === ctx)) takeBack((g) => g.lhs !== p.lhs || g.ctx !== ctx);
          else Vim.unmap(p.lhs, ctx as string);
          for (let i = mappings.length - 1; i >= 0; i--)
            if (mappings[i].lhs === p.lhs && mappings[i].context === p.context) mappings.splice(i, 1);
          break;
        }
        case "mapclear": {
          const ctx = libraryContext(p.context);
          takeBack((g) => p.context !== "all" && g.ctx !== ctx);
          for (let i = mappings.length - 1; i >= 0; i--)
            if (p.context === "all" || mappings[i].context === p.context) mappings.splice(i, 1);
          break;
        }
      }
    } catch {
      ignore("refused");
    }
  }
  // In the order of the loaded text.
  const order = (i: Ignored) => loaded.lines.findIndex((l) => l.file === i.file && l.line === i.line);
  const inText = (a: Ignored, b: Ignored) => {
    const [x, y] = [order(a), order(b)];
    if (x < 0 || y < 0) return 0;
    return x - y;
  };
  return { path: loaded.path, mappings, ignored: ignored.sort(inText), loaded: true };
}

// ---- Ex commands ----

// What each view's document answers, for :wq.
export interface ViewDocument {
  isDirty(): boolean;
  readOnly(): boolean;
}

const documents = new WeakMap<EditorView, ViewDocument>();

export function bindViewDocument(view: EditorView, doc: ViewDocument): () => void {
  documents.set(view, doc);
  return () => documents.delete(view);
}

export const SAVE_WAIT_MS = 2000;
const SAVE_POLL_MS = 20;

function warn(key: string, vars?: Record<string, string>): void {
  notifyWindow({ level: "warning", title: text(key, vars) });
}

// Runs an action from an editor on the next turn, as the editor's keys would.
export function runFromEditor(view: EditorView, raw: string): Promise<boolean> {
  const id = translateAction(raw);
  return new Promise((resolve) =>
    setTimeout(() => {
      const context = {
        editorFocus: true,
        hasEditor: true,
        editorReadOnly: documents.get(view)?.readOnly() ?? view.state.readOnly,
      };
      const action = actionById(id);
      if (!action) {
        warn(descriptorOf(id) ? "editor.vim.warn.notHere" : "editor.vim.warn.noAction", { name: raw });
        return resolve(false);
      }
      if (!actionEnabled(action, context)) {
        warn("editor.vim.warn.cannotRun", { name: raw });
        return resolve(false);
      }
      resolve(invokeAction(id, { view, via: "keymap", context }).ran);
    }, 0),
  );
}

async function saveThenClose(view: EditorView): Promise<void> {
  await runFromEditor(view, "SaveDocument");
  const doc = documents.get(view);
  const end = Date.now() + SAVE_WAIT_MS;
  while (doc?.isDirty() && Date.now() < end) await new Promise((r) => setTimeout(r, SAVE_POLL_MS));
  await runFromEditor(view, "CloseContent");
}

const viewOf = (cm: CodeMirrorV) => (cm as unknown as { cm6: EditorView }).cm6;

export function defineExCommands(): void {
  const run = (id: string) => (cm: CodeMirrorV) => void runFromEditor(viewOf(cm), id);
  Vim.defineEx("write", "w", run("SaveDocument"));
  Vim.defineEx("wall", "wa", run("SaveAll"));
  Vim.defineEx("quit", "q", run("CloseContent"));
  Vim.defineEx("qall", "qa", run("CloseAllEditors"));
  Vim.defineEx("wq", "wq", (cm) => void saveThenClose(viewOf(cm)));
  Vim.defineEx("xit", "x", (cm) => void saveThenClose(viewOf(cm)));
  Vim.defineEx("action", "action", (cm, params) => {
    const id = params.args?.[0];
    if (!id) warn("editor.vim.warn.usage");
    else void runFromEditor(viewOf(cm), id);
  });
}
