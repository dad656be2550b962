// Reformat Code through the document's language server, and what an explicit save runs first: the
// configured source actions, then formatting.
import type { ChangeSet, Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { logged, notifyWindow, showMessage } from "../../floor/notifications";
import { errorData, errorKind, errorText, isAppError, type Args } from "../../ipc";
import { text } from "../../i18n";
import { editorSettingsGet } from "../../settings/api";
import { formatExternal, lspFormat } from "./api";
import { fromWire, toWire, type WireChange } from "../changes";
import { fsProbe } from "../api";
import { contextOfView, fileOf, positionAt, type LanguageContext } from "../lsp/context";
import { settingIn } from "../prefs";
import {
  countChangedLines,
  excludedFromFormatting,
  outsideRegions,
  protectedRegions,
  type FormatterTags,
} from "./formatPolicy";
import { holdKeysDuring } from "../edit/heldKeys";
import { reindentEdits } from "./reindent";
import { modelById, threadPrefs } from "../manager";
import { reportMissingFormatter } from "../lsp/notices";
import { openInEditor } from "../area";
import { activeEditor, registerSaveParticipant } from "../service";
import { Store } from "../../state";
import { ask } from "./ask";
import { contributedFormatter, type ContributedAnswer } from "./formatters";
import { advertises, runServerAction, serverActionList } from "./serverActions";
import { runningServerNames } from "../navigation/hierarchy";
import { problemStore } from "../lsp/diagnostics";
import { isImportLine } from "../lsp/completion";

type FormatOutcome =
  | { kind: "applied"; lines: number; wholeDocument: boolean }
  | { kind: "unchanged" }
  | { kind: "skipped"; reason: string }
  | { kind: "failed"; error: string; detail?: string };

interface FormatAnswer {
  version: number;
  changes: WireChange[];
  ranged: boolean;
  skipped: string | null;
}

const REFORMAT_LIMIT_MS = 35_000;
const SAVE_LIMIT_MS = 10_000;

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

// The lines the changes altered: the replaced region before and after, compared line by line.
function changedLines(before: Text, changes: WireChange[], set: ChangeSet): number {
  const from = before.lineAt(changes[0].from).from;
  const to = before.lineAt(changes[changes.length - 1].to).to;
  const after = set.apply(before);
  return countChangedLines(before.sliceString(from, to), after.sliceString(set.mapPos(from, -1), set.mapPos(to, 1)));
}

// A formatter contributed for the language first (not for prettier-only runs); then prettier first
// when it is preferred for the language (a missing prettier is kept to tell when the server cannot
// format either), else the server, and prettier when the server cannot.
async function chooseFormatter(
  args: Args,
  prettierLanguage: boolean,
  style: CodeStyle,
  contributed: (() => Promise<ContributedAnswer | null>) | null,
  prettierOnly: boolean,
): Promise<FormatAnswer> {
  if (prettierOnly) {
    if (!prettierLanguage) return { version: 0, changes: [], ranged: false, skipped: "noFormatter" };
    return formatExternal<FormatAnswer>(args);
  }
  const own = contributed ? await contributed() : null;
  if (own) return { version: 0, changes: own.changes, ranged: own.ranged, skipped: null };
  if (prettierLanguage && style.prettier.prefer) {
    let missing: unknown = null;
    try {
      const external = await formatExternal<FormatAnswer>(args);
      if (external.skipped !== "noFormatter") return external;
    } catch (e) {
      if (errorKind(e) !== "editorToolMissing") throw e;
      missing = e;
    }
    const server = await lspFormat<FormatAnswer>(args);
    if (server.skipped && missing) throw missing;
    return server;
  }
  const server = await lspFormat<FormatAnswer>(args);
  if (prettierLanguage && (server.skipped === "noServer" || server.skipped === "noCapability")) {
    const external = await formatExternal<FormatAnswer>(args);
    if (external.skipped !== "noFormatter") return external;
  }
  return server;
}

// `range`: only that part, widened to the whole document unless `strict`; `prettierOnly`: prettier
// alone (a save with prettier's run-on-save).
async function formatView(
  view: EditorView,
  lc: LanguageContext,
  limitMs: number,
  {
    range,
    strict = false,
    prettierOnly = false,
  }: { range?: { from: number; to: number }; strict?: boolean; prettierOnly?: boolean } = {},
): Promise<FormatOutcome> {
  const ctx = lc.ctx;
  if (ctx.virtual) return { kind: "skipped", reason: "noFile" };
  if (ctx.readOnly) return { kind: "skipped", reason: "readOnly" };
  const style = await codeStyle(ctx.threadId);
  if (excludedFromFormatting(fileOf(ctx).path, style.doNotFormat)) return { kind: "skipped", reason: "excluded" };
  const { tabSize, insertSpaces } = lc.actionRef.indent;
  try {
    const answer = await within(
      (async () => {
        await (modelById(ctx.doc)?.ensureInStep() ?? Promise.resolve());
        const sent = view.state.doc;
        const formatter = contributedFormatter(ctx.language);
        const contributed = formatter
          ? () => formatter.format({ text: sent.toString(), range, options: { tabSize, insertSpaces } })
          : null;
        const args = {
          threadId: ctx.threadId,
          root: ctx.root,
          doc: ctx.doc,
          options: { tabSize, insertSpaces },
          ...(range ? { range } : {}),
        };
        const prettierLanguage = style.prettier.languages.includes(ctx.language);
        const got = await chooseFormatter(args, prettierLanguage, style, contributed, prettierOnly);
        const ownIndent =
          !formatter && !prettierOnly && !prettierLanguage && clangdFormats(ctx.language)
            ? !(await clangFormatAbove(ctx.threadId, ctx.root, fileOf(ctx).path))
            : false;
        return { sent, got, ownIndent };
      })(),
      limitMs,
    );
    if (answer.got.skipped) return { kind: "skipped", reason: answer.got.skipped };
    if (view.state.doc !== answer.sent) return { kind: "skipped", reason: "stale" };
    const widened = range !== undefined && !answer.got.ranged;
    if (widened && strict) return { kind: "skipped", reason: "noRange" };
    const kept = outsideRegions(answer.got.changes, protectedRegions(answer.sent.toString(), style.tags));
    const served = fromWire(kept, view.state.doc.length);
    const set = answer.ownIndent ? reindentEdits(view.state.doc, served, { tabSize, insertSpaces }) : served;
    const changes = set === served ? kept : toWire(set);
    if (changes.length === 0) return { kind: "unchanged" };
    const lines = changedLines(view.state.doc, changes, set);
    view.dispatch({ changes: set, userEvent: "format" });
    return { kind: "applied", lines, wholeDocument: widened };
  } catch (e) {
    // The notices over the editor tell of the missing formatter until dismissed.
    const tool = errorData(e).tool;
    if (errorKind(e) === "editorToolMissing" && typeof tool === "string") reportMissingFormatter(ctx.threadId, tool);
    if (e instanceof TimedOut) return { kind: "failed", error: text("editor.format.timedOut") };
    // The formatter's own words go under the text of the failure.
    const own = errorKind(e) === "editorFormatFailed" && isAppError(e) ? e.message : "";
    const error = errorText(e) || text("editor.format.failed");
    return { kind: "failed", error, ...(own && own !== error ? { detail: own } : {}) };
  }
}

// The languages clangd formats, in its fallback style when no .clang-format says otherwise.
const CLANGD_LANGUAGES = new Set(["c", "cpp", "objective-c", "objective-cpp"]);
const clangdFormats = (language: string) => CLANGD_LANGUAGES.has(language);

// Whether a clang-format style file lies in the file's folder or one above it, up to the root.
async function clangFormatAbove(threadId: string, root: string, path: string): Promise<boolean> {
  const parts = path.split("/").slice(0, -1);
  for (let n = parts.length; n >= 0; n--)
    for (const name of [".clang-format", "_clang-format"]) {
      const candidate = [...parts.slice(0, n), name].join("/");
      if (await fsProbe(threadId, root, candidate).then(() => true, orAbsent(false))) return true;
    }
  return false;
}

// The code-style settings formatting follows, read afresh for each run.
interface CodeStyle {
  doNotFormat: string[];
  tags: FormatterTags;
  prettier: { languages: string[]; prefer: boolean; runOnSave: boolean };
}

async function codeStyle(threadId: string): Promise<CodeStyle> {
  const answer = await editorSettingsGet(threadId).catch(logged("the editor settings could not be read", null));
  const get = (key: string) => settingIn(answer, `editor.codeStyle.${key}`);
  const textList = (v: unknown) => (Array.isArray(v) ? v.filter((p): p is string => typeof p === "string") : []);
  const str = (key: string, fallback: string) => {
    const v = get(key);
    return typeof v === "string" ? v : fallback;
  };
  return {
    doNotFormat: textList(get("doNotFormat")),
    prettier: {
      languages: textList(settingIn(answer, "languages.prettier.languages")),
      prefer: settingIn(answer, "languages.prettier.prefer") === true,
      runOnSave: settingIn(answer, "languages.prettier.runOnSave") === true,
    },
    tags: {
      enabled: get("formatterTagsEnabled") !== false,
      off: str("formatterOffTag", "@formatter:off"),
      on: str("formatterOnTag", "@formatter:on"),
      regexp: get("formatterTagsRegexp") === true,
    },
  };
}

const SKIPPED: Record<string, string> = {
  excluded: "editor.format.excluded",
  noFormatter: "editor.format.noFormatter",
  noServer: "editor.format.noServer",
  noCapability: "editor.format.noCapability",
  readOnly: "editor.format.readOnly",
  large: "editor.format.large",
  noFile: "editor.format.noFile",
  stale: "editor.format.stale",
  noRange: "editor.format.noRange",
};

// Reformat Code: the selection when there is one, else the whole document.
export async function reformatCode(
  view: EditorView | null = activeEditor.get()?.view ?? null,
  scope: "selection" | "file" = "selection",
): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.format.noFile"));
  const { from, to, empty } = view.state.selection.main;
  const range = scope === "selection" && !empty ? { from, to } : undefined;
  const outcome = await formatView(view, lc, REFORMAT_LIMIT_MS, { range });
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
  notifyWindow({
    key: "editor.format",
    level: outcome.kind === "failed" ? "error" : "info",
    title,
    ...(outcome.kind === "applied" && outcome.wholeDocument ? { body: text("editor.format.wholeDocument") } : {}),
    ...(outcome.kind === "failed" && outcome.detail ? { body: outcome.detail } : {}),
  });
}

// Every enabled action of `kind` for the whole document, in turn: whether the text changed, or
// "notOffered" when the servers give no action of that kind where they would have to (their kinds
// leave it out, or an import they mark unused has none). Edits that would need a preview are not
// applied.
async function runSourceActions(
  view: EditorView,
  lc: LanguageContext,
  kind: string,
): Promise<"changed" | "unchanged" | "notOffered"> {
  const doc = view.state.doc;
  const whole = { start: { line: 0, character: 0 }, end: positionAt(doc, doc.length) };
  const list = await serverActionList(lc, view, [kind], whole);
  // A bare command (no kind) is one the server gave for this kind when asked for it alone.
  const actions = list.actions.filter(
    (a) => !a.disabled && (a.kind === undefined || a.kind === kind || a.kind.startsWith(`${kind}.`)),
  );
  let changed = false;
  for (const action of actions) {
    const outcome = await runServerAction(lc, action, { view, noPreview: true });
    if (outcome.kind === "failed" || outcome.kind === "refused")
      throw new Error(outcome.kind === "failed" ? outcome.error : outcome.reason);
    if (outcome.kind === "applied" && outcome.files.length > 0) changed = true;
    await (modelById(lc.ctx.doc)?.ensureInStep() ?? Promise.resolve());
  }
  if (actions.length > 0) return changed || !view.state.doc.eq(doc) ? "changed" : "unchanged";
  if (list.advertisedKinds && !advertises(list.advertisedKinds, kind)) return "notOffered";
  // pyright lists the kind yet answers it with nothing, while it marks the imports it does not use.
  return kind === "source.organizeImports" && marksUnusedImport(lc, doc) ? "notOffered" : "unchanged";
}

// Whether a problem of the document marks a line of an import as unneeded.
function marksUnusedImport(lc: LanguageContext, doc: Text): boolean {
  const file = fileOf(lc.ctx);
  return problemStore(lc.ctx.threadId)
    .rawOf(file.root, file.path)
    .some(({ diagnostic: d }) => {
      const tags = (d.tags ?? []).map(String);
      if (!tags.includes("1") && !tags.includes("unnecessary")) return false;
      return d.range.start.line < doc.lines && isImportLine(doc.line(d.range.start.line + 1).text);
    });
}

const SOURCE = {
  "source.organizeImports": "editor.source.optimizeImports",
  "source.fixAll": "editor.source.cleanup",
} as const;

// Optimize Imports and Code Cleanup: the server's actions of that kind over the whole document.
export async function runSourceKind(
  kind: keyof typeof SOURCE,
  view: EditorView | null = activeEditor.get()?.view ?? null,
): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc || lc.ctx.virtual) return void showMessage(text("editor.source.noFile"));
  if (lc.ctx.readOnly) return void showMessage(text("editor.source.readOnly"));
  const key = SOURCE[kind];
  // The server's edits are for the text it was asked about: what is typed meanwhile comes after them.
  const run = runSourceActions(view, lc, kind);
  holdKeysDuring(view, run);
  try {
    const ran = await within(run, REFORMAT_LIMIT_MS);
    // A server that does not give this kind of action is named, rather than said to have none.
    const server = ran === "notOffered" && kind === "source.organizeImports" ? runningServerNames(lc) : "";
    const title = server
      ? text(`${key}.notOffered`, { server })
      : text(`${key}.${ran === "changed" ? "done" : "none"}`);
    notifyWindow({ key: "editor.format", level: "info", title });
  } catch (e) {
    const body = e instanceof TimedOut ? text("editor.format.timedOut") : errorText(e);
    notifyWindow({ key: "editor.format", level: "error", title: text(`${key}.failed`), body });
  }
}

// The code a quick fix or a generate action put in: the part between the common start and end of
// the text before and after, formatted on its own.
export async function formatGenerated(view: EditorView, before: string): Promise<void> {
  const lc = contextOfView(view);
  const after = view.state.doc.toString();
  if (!lc || after === before) return;
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (
    end < before.length - start &&
    end < after.length - start &&
    before[before.length - 1 - end] === after[after.length - 1 - end]
  )
    end++;
  const range = { from: start, to: after.length - end };
  const outcome = await formatView(view, lc, SAVE_LIMIT_MS, { range, strict: true });
  if (outcome.kind === "failed")
    notifyWindow({ level: "warning", title: text("editor.format.generatedFailed"), body: failureText(outcome) });
}

// Reformat File: the scope and whether imports are optimized first.
interface ReformatChoice {
  scope: "file" | "selection";
  optimizeImports: boolean;
}
interface ReformatFileRequest {
  hasSelection: boolean;
  answer(choice: ReformatChoice | null): void;
}
export const reformatFileRequest = new Store<ReformatFileRequest | null>(null);

export async function showReformatFileDialog(view: EditorView | null = activeEditor.get()?.view ?? null) {
  if (!view || !contextOfView(view)) return void showMessage(text("editor.format.noFile"));
  const choice = await ask<ReformatChoice | null, ReformatFileRequest>(
    reformatFileRequest,
    { hasSelection: !view.state.selection.main.empty },
    null,
  );
  view.focus();
  if (!choice) return;
  if (choice.optimizeImports) await runSourceKind("source.organizeImports", view);
  await reformatCode(view, choice.scope);
}

const failureText = (outcome: { error: string; detail?: string }) =>
  outcome.detail ? `${outcome.error} ${outcome.detail}` : outcome.error;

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
    if (!view || !lc) return;
    // Prettier's own run-on-save formats with prettier alone when format on save is off.
    const prettierOnly = !threadPrefs(ctx.threadId).get().formatOnSave;
    if (prettierOnly && !(await codeStyle(ctx.threadId)).prettier.runOnSave) return;
    const outcome = await formatView(view, lc, SAVE_LIMIT_MS, { prettierOnly });
    if (outcome.kind === "failed")
      notifyWindow({ level: "warning", title: text("editor.format.onSaveFailed"), body: failureText(outcome) });
  },
});

const COMMIT_EDITOR_WAIT_MS = 5000;

function editorFor(absolute: string, ms: number): Promise<EditorView | null> {
  const match = () => {
    const a = activeEditor.get();
    return a && fileOf(a.ctx).absolute === absolute ? a.view : null;
  };
  const now = match();
  if (now) return Promise.resolve(now);
  return new Promise((resolve) => {
    const stop = activeEditor.subscribe(() => {
      const view = match();
      if (!view) return;
      clearTimeout(timer);
      stop();
      resolve(view);
    });
    const timer = setTimeout(() => {
      stop();
      resolve(null);
    }, ms);
  });
}

// What the commit dialog asks before committing a changed file: it is opened in the editor when it
// has none, and the operation runs on its whole document; what keeps it from running is thrown.
export async function runBeforeCommit(
  threadId: string,
  root: string,
  path: string,
  what: "reformat" | "optimizeImports" | "cleanup",
): Promise<void> {
  const absolute = `${root.replace(/\/+$/, "")}/${path}`;
  if (!(await editorFor(absolute, 0))) openInEditor(threadId, root, path);
  const view = await editorFor(absolute, COMMIT_EDITOR_WAIT_MS);
  const lc = view ? savable(view) : null;
  if (!view || !lc) throw new Error(text("editor.format.noFile"));
  if (what === "reformat") {
    const outcome = await formatView(view, lc, REFORMAT_LIMIT_MS);
    if (outcome.kind === "failed") throw new Error(outcome.error);
    if (outcome.kind === "skipped") throw new Error(text(SKIPPED[outcome.reason] ?? "editor.format.noFormatter"));
    return;
  }
  const kind = what === "optimizeImports" ? "source.organizeImports" : "source.fixAll";
  try {
    await within(runSourceActions(view, lc, kind), REFORMAT_LIMIT_MS);
  } catch (e) {
    throw new Error(e instanceof TimedOut ? text("editor.format.timedOut") : errorText(e));
  }
}
