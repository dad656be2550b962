// Reformat Code through the document's language server, and what an explicit save runs first: the
// configured source actions, then formatting.
import type { EditorView } from "@codemirror/view";
import { notifyWindow, showMessage } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { lspFormat } from "./api";
import { fromWire, type WireChange } from "../changes";
import { contextOfView, positionAt, type LanguageContext } from "../lsp/context";
import { modelById, threadPrefs } from "../manager";
import { activeEditor, registerSaveParticipant } from "../service";
import { runServerAction, serverActions } from "./intentions";

export type FormatOutcome =
  | { kind: "applied"; lines: number }
  | { kind: "unchanged" }
  | { kind: "skipped"; reason: string }
  | { kind: "failed"; error: string };

interface FormatAnswer {
  version: number;
  changes: WireChange[];
  ranged: boolean;
  skipped: string | null;
}

export const REFORMAT_LIMIT_MS = 35_000;
export const SAVE_LIMIT_MS = 10_000;

class TimedOut extends Error {}

function within<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new TimedOut()), ms);
    promise.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}

// Lines touched by the changes, counted in the text after them.
function changedLines(view: EditorView, changes: WireChange[]): number {
  const lines = new Set<number>();
  const doc = view.state.doc;
  for (const c of changes) {
    const from = doc.lineAt(Math.min(c.from, doc.length)).number;
    const to = doc.lineAt(Math.min(c.to, doc.length)).number;
    for (let n = from; n <= to; n++) lines.add(n);
  }
  return lines.size;
}

export async function formatView(view: EditorView, lc: LanguageContext, limitMs: number): Promise<FormatOutcome> {
  const ctx = lc.ctx;
  if (ctx.virtual) return { kind: "skipped", reason: "noFile" };
  if (ctx.readOnly) return { kind: "skipped", reason: "readOnly" };
  const prefs = threadPrefs(ctx.threadId).get();
  const indent = prefs.languageIndents[ctx.language];
  const insertSpaces = indent?.useTab !== undefined ? !indent.useTab : prefs.insertSpaces;
  const tabSize = (insertSpaces ? (indent?.indent ?? indent?.tabSize) : indent?.tabSize) ?? prefs.tabSize;
  try {
    const answer = await within(
      (async () => {
        await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
        const sent = view.state.doc;
        const got = await lspFormat<FormatAnswer>({
          threadId: ctx.threadId,
          root: ctx.root,
          doc: ctx.doc,
          options: { tabSize, insertSpaces },
        });
        return { sent, got };
      })(),
      limitMs,
    );
    if (answer.got.skipped) return { kind: "skipped", reason: answer.got.skipped };
    if (view.state.doc !== answer.sent) return { kind: "skipped", reason: "stale" };
    if (answer.got.changes.length === 0) return { kind: "unchanged" };
    const set = fromWire(answer.got.changes, view.state.doc.length);
    view.dispatch({ changes: set, userEvent: "format" });
    return { kind: "applied", lines: changedLines(view, answer.got.changes) };
  } catch (e) {
    return { kind: "failed", error: e instanceof TimedOut ? text("editor.format.timedOut") : errorText(e) };
  }
}

const SKIPPED: Record<string, string> = {
  noFormatter: "editor.format.noFormatter",
  noServer: "editor.format.noServer",
  noCapability: "editor.format.noCapability",
  readOnly: "editor.format.readOnly",
  large: "editor.format.large",
  noFile: "editor.format.noFile",
  stale: "editor.format.stale",
};

export async function reformatCode(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.format.noFile"));
  const outcome = await formatView(view, lc, REFORMAT_LIMIT_MS);
  const title =
    outcome.kind === "applied"
      ? outcome.lines === 1
        ? text("editor.format.formattedOne")
        : text("editor.format.formatted", { count: String(outcome.lines) })
      : outcome.kind === "unchanged"
        ? text("editor.format.unchanged")
        : outcome.kind === "skipped"
          ? text(SKIPPED[outcome.reason] ?? "editor.format.noFormatter")
          : outcome.error;
  notifyWindow({ key: "editor.format", level: outcome.kind === "failed" ? "error" : "info", title });
}

// Every enabled action of `kind` for the whole document, in turn.
async function runSourceActions(view: EditorView, lc: LanguageContext, kind: string): Promise<void> {
  const doc = view.state.doc;
  const whole = { start: { line: 0, character: 0 }, end: positionAt(doc, doc.length) };
  const actions = (await serverActions(lc, view, [kind], whole)).filter(
    (a) => !a.disabled && (a.kind === kind || a.kind?.startsWith(`${kind}.`)),
  );
  for (const action of actions) {
    const outcome = await runServerAction(lc, action);
    if (outcome.kind === "failed" || outcome.kind === "refused")
      throw new Error(outcome.kind === "failed" ? outcome.error : outcome.reason);
    await (modelById(lc.ctx.doc)?.ensureInStep() ?? Promise.resolve());
  }
}

const savable = (view: EditorView | null) => {
  const lc = view ? contextOfView(view) : null;
  return view && lc && !lc.ctx.readOnly && !lc.ctx.virtual ? lc : null;
};

registerSaveParticipant({
  id: "actions-on-save",
  order: 40,
  async beforeSave(ctx, view) {
    const lc = savable(view);
    if (!view || !lc) return;
    for (const kind of threadPrefs(ctx.threadId).get().actionsOnSave) {
      try {
        await within(runSourceActions(view, lc, kind), SAVE_LIMIT_MS);
      } catch (e) {
        notifyWindow({
          level: "warning",
          title: text("editor.format.actionFailed", { kind }),
          body: e instanceof TimedOut ? text("editor.format.timedOut") : errorText(e),
        });
      }
    }
  },
});

registerSaveParticipant({
  id: "format-on-save",
  order: 50,
  async beforeSave(ctx, view) {
    const lc = savable(view);
    if (!view || !lc || !threadPrefs(ctx.threadId).get().formatOnSave) return;
    const outcome = await formatView(view, lc, SAVE_LIMIT_MS);
    if (outcome.kind === "failed")
      notifyWindow({ level: "warning", title: text("editor.format.onSaveFailed"), body: outcome.error });
  },
});
