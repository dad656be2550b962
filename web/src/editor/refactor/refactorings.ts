// Refactor This (the refactorings at the caret, the page's own and the server's, in one menu by
// category), Extract Method and Change Signature through the server's refactor actions, and
// Generate.
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { menuItem } from "../../floor/menus";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { contextOfView, type LanguageContext } from "../lsp/context";
import { activeEditor } from "../service";
import { lspCodeActions } from "./api";
import { actionRows, classifyAction, type ServerAction } from "./edits";
import { expressionsAt, introduce, occurrencesOf } from "./introduce";
import { popupAtCaret, runRow } from "./intentions";
import { runServerAction, selectionRange, serverActions } from "./serverActions";
import { refuseOnSelection } from "./refusal";
import { renameElement, renameWritten } from "./rename";
import { safeDelete, searchesOtherFiles } from "./safeDelete";

const CATEGORIES = [
  "rename",
  "changeSignature",
  "move",
  "extract",
  "introduce",
  "inline",
  "implement",
  "rewrite",
  "delete",
  "other",
] as const;
type Category = (typeof CATEGORIES)[number];

// Where a server's refactoring stands in Refactor This.
/** @testOnly */
export function categoryOf(a: { title: string; kind?: string }): Category {
  const kind = (a.kind ?? "").toLowerCase();
  const title = a.title.toLowerCase();
  if (kind.startsWith("refactor.rename") || /^rename\b/.test(title)) return "rename";
  if (kind.startsWith("refactor.change") || /change signature/.test(title)) return "changeSignature";
  if (kind.startsWith("refactor.move") || /^move\b/.test(title)) return "move";
  if (kind.startsWith("refactor.extract") || /\bextract\b/.test(title)) {
    if (/^refactor\.extract\.(variable|constant|field|parameter)/.test(kind)) return "introduce";
    if (/\b(introduce|variable|constant|field|parameter)\b/.test(title)) return "introduce";
    return "extract";
  }
  if (kind.startsWith("refactor.inline") || /^inline\b/.test(title)) return "inline";
  if (/\bimplement/.test(title)) return "implement";
  if (kind.startsWith("refactor.rewrite")) return "rewrite";
  if (/^(remove|delete)\b/.test(title)) return "delete";
  return "other";
}

const isExtractFunction = (a: ServerAction) => {
  const kind = (a.kind ?? "").toLowerCase();
  // A move, or an extraction into another file, is not Extract Method: it would make a file.
  if (kind.startsWith("refactor.move") || /\b(new|another|other) file\b/i.test(a.title)) return false;
  if (/^refactor\.extract\.(function|method)/.test(kind)) return true;
  return categoryOf(a) === "extract" && /\b(method|function)\b/i.test(a.title);
};

// Which extraction Extract Method takes first: a method of the class, then a function beside the
// code (in the module or file scope), an inner function last.
const extractRank = (a: ServerAction) => (/\binner\b/i.test(a.title) ? 2 : /\bmethod\b/i.test(a.title) ? 0 : 1);

// Extract Method's pick among the server's refactorings: null when it offers none.
/** @testOnly */
export function extractionOf(actions: ServerAction[]): ServerAction | null {
  const candidates = actions.filter((a) => !a.disabled && isExtractFunction(a));
  // A stable sort: the server's order within a rank.
  return candidates.sort((a, b) => extractRank(a) - extractRank(b))[0] ?? null;
}

const IDENTIFIER_CHARS = /[\p{L}\p{N}_$]+/gu;

// The name an extraction brought in, and where it stands now: the identifier new to the text that
// stands nearest the extracted code's old place (the call), and every occurrence of it, that one first.
/** @testOnly */
export function extractedName(
  before: string,
  after: string,
  from: number,
  to: number,
): { name: string; spans: { from: number; to: number }[] } | null {
  const known = new Set(before.match(IDENTIFIER_CHARS) ?? []);
  const fresh = [...after.matchAll(IDENTIFIER_CHARS)]
    .filter((m) => !known.has(m[0]) && !/^\p{N}/u.test(m[0]))
    .map((m) => ({ word: m[0], from: m.index!, to: m.index! + m[0].length }));
  if (fresh.length === 0) return null;
  // The call stands where the selection stood: counted from the start when nothing before it
  // changed, else from the end.
  const sameStart = after.startsWith(before.slice(0, from));
  const target = sameStart ? from : after.length - (before.length - to);
  const distance = (s: { from: number; to: number }) =>
    sameStart ? Math.abs(s.from - target) : Math.abs(s.to - target);
  const nearest = fresh.reduce((best, s) => (distance(s) < distance(best) ? s : best));
  const spans = fresh
    .filter((s) => s.word === nearest.word)
    .map(({ from, to }) => ({ from, to }))
    .sort((a, b) => distance(a) - distance(b));
  return { name: nearest.word, spans };
}

const isChangeSignature = (a: ServerAction) =>
  (a.kind ?? "").toLowerCase().startsWith("refactor.change") || /change signature/i.test(a.title);

const IDENT = /[\p{L}\p{N}_$]/u;
function onWord(view: EditorView): boolean {
  const { from, to, head } = view.state.selection.main;
  if (from !== to) return false;
  const line = view.state.doc.lineAt(head);
  const at = head - line.from;
  return IDENT.test(line.text[at] ?? "") || IDENT.test(line.text[at - 1] ?? "");
}

interface Entry {
  id: string;
  label: string;
  category: Category;
  disabled?: string;
  run?: () => void;
}

const shown = (e: Entry) => (e.disabled ? `${e.label} — ${e.disabled}` : e.label);

async function serverRefactorings(lc: LanguageContext, view: EditorView): Promise<Entry[]> {
  if (!lc.ready) return [];
  // Asked for refactorings alone, a bare command (no kind) is one of them.
  const rows = actionRows(await serverActions(lc, view, ["refactor"]), true).filter(
    (r) => r.kind === "refactor" || r.lspKind === undefined,
  );
  return rows.map((r) => ({
    id: r.id,
    label: r.label,
    category: categoryOf(r.action ?? { title: r.label }),
    disabled: r.disabled,
    run: r.action ? () => void runServerAction(lc, r.action!).then(() => view.focus()) : undefined,
  }));
}

export async function refactorThis(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return void showMessage(text("editor.refactor.noFile"));
  if (lc.ctx.virtual) return void showMessage(text("editor.refactor.unavailable"));
  const noExpression = text("editor.refactor.noExpression");
  const [expressions, server] = await Promise.all([
    expressionsAt(view, lc.ctx),
    serverRefactorings(lc, view).catch(orAbsent([])),
  ]);
  const count = expressions[0] ? (await occurrencesOf(view, lc.ctx, expressions[0])).length : 0;
  const entries: Entry[] = [
    {
      id: "refactor.rename",
      label: text("editor.refactor.rename"),
      category: "rename",
      ...(onWord(view) ? { run: () => void renameElement(view) } : { disabled: text("editor.refactor.noSymbol") }),
    },
    {
      id: "refactor.introduceVariable",
      label: text("editor.refactor.introduceVariable"),
      category: "introduce",
      ...(count > 0
        ? { run: () => void introduce("variable", view, count > 1 ? false : undefined) }
        : { disabled: noExpression }),
    },
    ...(count > 1
      ? [
          {
            id: "refactor.introduceVariableAll",
            label: text("editor.refactor.introduceVariableAll", { count: String(count) }),
            category: "introduce" as const,
            run: () => void introduce("variable", view, true),
          },
        ]
      : []),
    {
      id: "refactor.introduceConstant",
      label: text("editor.refactor.introduceConstant"),
      category: "introduce",
      ...(count > 0 ? { run: () => void introduce("constant", view) } : { disabled: noExpression }),
    },
    {
      id: "refactor.safeDelete",
      label: text(searchesOtherFiles(lc) ? "editor.safeDelete.title" : "editor.safeDelete.titleLocal"),
      category: "delete",
      run: () => void safeDelete(view),
    },
  ];
  const ordered = [...entries, ...server].sort(
    (a, b) => CATEGORIES.indexOf(a.category) - CATEGORIES.indexOf(b.category),
  );
  popupAtCaret(view, [
    menuItem("refactor.this", text("editor.refactor.thisTitle"), undefined),
    ...ordered.map((e) => menuItem(e.id, shown(e), e.disabled ? undefined : e.run)),
  ]);
}

// Extract Method and Change Signature: the first enabled server refactoring of that sort here.
export async function serverRefactoring(
  which: "extractMethod" | "changeSignature",
  view: EditorView | null = activeEditor.get()?.view ?? null,
): Promise<void> {
  const label = text(`editor.refactor.${which}`);
  const asked = view?.state.selection;
  const cannot = (reason: string) => refuseOnSelection(view, text("editor.refactor.cannot", { label, reason }), asked);
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc || !lc.ready) return cannot(text("editor.refactor.noServer"));
  let actions: ServerAction[];
  try {
    actions = await lspCodeActions<ServerAction[]>({
      ...lc.actionRef,
      range: selectionRange(view),
      only: ["refactor"],
    });
  } catch {
    return cannot(text("editor.refactor.serverFailed"));
  }
  const action =
    which === "extractMethod"
      ? extractionOf(actions)
      : (actions.find((a) => !a.disabled && isChangeSignature(a)) ?? null);
  if (!action) return cannot(text("editor.refactor.serverHasNone"));
  const before = view.state.doc.toString();
  const { from, to } = view.state.selection.main;
  const outcome = await runServerAction(lc, action);
  view.focus();
  if (outcome.kind === "refused") return refuseOnSelection(view, outcome.reason, asked);
  if (outcome.kind !== "applied") return;
  // The edit maps the selection over the code that replaced it: the caret goes after it instead,
  // so the next key does not replace it.
  const { head } = view.state.selection.main;
  view.dispatch({ selection: { anchor: head } });
  if (which !== "extractMethod" || view.state.doc.toString() === before) return;
  // The new function's name, up for renaming where it is called and declared.
  const found = extractedName(before, view.state.doc.toString(), from, to);
  if (found) await renameWritten(view, found.spans, found.name);
}

// Generate: the server's generate actions at the selection.
export async function generate(view: EditorView | null = activeEditor.get()?.view ?? null): Promise<void> {
  const lc = view ? contextOfView(view) : null;
  if (!view || !lc) return;
  if (!lc.ready) return void showMessage(text("editor.intentions.noServer"));
  const actions = (await serverActions(lc, view)).filter((a) => classifyAction(a) === "generate");
  const rows = actionRows(actions, true);
  popupAtCaret(
    view,
    rows.length === 0
      ? [menuItem("generate.empty", text("editor.intentions.empty"), undefined)]
      : rows.map((row) =>
          menuItem(row.id, row.label, row.disabled || !row.action ? undefined : () => void runRow(lc, view, row)),
        ),
  );
}
