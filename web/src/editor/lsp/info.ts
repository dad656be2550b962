// Information at the caret on request: Quick Documentation (a popup, and the Documentation window's
// page), Quick Definition (the target's text), Expression Type Info, Parameter Info, and the short
// hints these give when there is nothing to show.
import { Prec, StateEffect, StateField, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, type Tooltip } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { Store } from "../../state";
import { readFileText } from "../viewers";
import { documentManager } from "../manager";
import { askedFrom, stillAsked, type Asked } from "../asked";
import { activeEditor } from "../service";
import { lspGoto, lspHover } from "./api";
import { askSignature, hoverText, markdownDom } from "./assist";
import { contextOfView, fileOf, positionAt, type LanguageContext } from "./context";
import { distinctTargets, openTarget, targetName, type Target } from "./navigation";
import { isVirtualPath } from "../virtual";

// ---- hints ----

const HINT_MS = 4000;
const setHint = StateEffect.define<{ pos: number; message: string } | null>();

const hintField = StateField.define<{ pos: number; message: string } | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setHint)) return e.value;
    return tr.docChanged || tr.selection ? null : value;
  },
  provide: (f) =>
    showTooltip.from(f, (v): Tooltip | null =>
      v
        ? {
            pos: v.pos,
            above: true,
            create: () => {
              const dom = document.createElement("div");
              dom.className = "cm-lsp-hint";
              dom.setAttribute("role", "status");
              dom.textContent = v.message;
              return { dom };
            },
          }
        : null,
    ),
});

export function showHint(view: EditorView, message: string): void {
  const shown = { pos: view.state.selection.main.head, message };
  view.dispatch({ effects: setHint.of(shown) });
  setTimeout(() => {
    if (view.state.field(hintField, false) === shown) view.dispatch({ effects: setHint.of(null) });
  }, HINT_MS);
}

// ---- popups at the caret ----

interface Popup {
  pos: number;
  kind: "doc" | "type" | "definition";
  create(view: EditorView): HTMLElement;
  // F4 or a click: what opening it does.
  open?: () => void;
}

const setPopup = StateEffect.define<Popup | null>();

const popupField = StateField.define<Popup | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setPopup)) return e.value;
    return tr.docChanged || tr.selection ? null : value;
  },
  provide: (f) =>
    showTooltip.from(f, (v): Tooltip | null =>
      v ? { pos: v.pos, above: false, create: (view) => ({ dom: v.create(view) }) } : null,
    ),
});

const closePopup = (view: EditorView) => {
  if (!view.state.field(popupField, false)) return false;
  view.dispatch({ effects: setPopup.of(null) });
  view.focus();
  return true;
};

// F4 on a popup that opens something: before the keymap's layer, which holds F4 for the keymaps
// that bind it (a keymap's own handler comes after that layer whatever its precedence).
const openOnF4 = Prec.highest(
  EditorView.domEventHandlers({
    keydown(e, view) {
      if (e.key !== "F4" || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return false;
      const p = view.state.field(popupField, false);
      if (!p?.open) return false;
      e.preventDefault();
      closePopup(view);
      p.open();
      return true;
    },
  }),
);

// Escape on a popup the user asked for comes ahead of the other Escape bindings: a hover that came
// up over it since (the pointer still rests on the word) must not take the key that closes it.
const escapeClosesPopup = Prec.highest(keymap.of([{ key: "Escape", run: closePopup }]));

export function infoExtensions(): Extension {
  return [
    hintField,
    popupField,
    openOnF4,
    escapeClosesPopup,
    keymap.of([
      {
        key: "Escape",
        run: (view) => {
          if (!view.state.field(hintField, false)) return false;
          view.dispatch({ effects: setHint.of(null) });
          return true;
        },
      },
    ]),
  ];
}

// The focused editor with its language context, or a hint of why nothing can be asked.
function served(): { view: EditorView; lc: LanguageContext; asked: Asked } | null {
  const a = activeEditor.get();
  if (!a) return null;
  const lc = contextOfView(a.view);
  if (!lc || !lc.ready) {
    showHint(a.view, text("lsp.hint.noServer"));
    return null;
  }
  return { view: a.view, lc, asked: askedFrom(a.view) };
}

// ---- quick documentation and its window ----

interface DocPage {
  markdown: string;
  // Where it was asked: Edit Source goes there.
  source: { threadId: string; root: string; path: string; line: number; col: number };
}

export const docHistory = new Store<{ pages: DocPage[]; at: number }>({ pages: [], at: -1 });
export const docWindowShown = new Store(false);

export function docStep(by: 1 | -1): void {
  docHistory.update((h) => {
    const at = h.at + by;
    return at >= 0 && at < h.pages.length ? { ...h, at } : h;
  });
}

function keepPage(page: DocPage): void {
  docHistory.update((h) => {
    const pages = [...h.pages.slice(0, h.at + 1), page].slice(-50);
    return { pages, at: pages.length - 1 };
  });
}

export function editSource(page: DocPage): void {
  const s = page.source;
  openTarget(s.threadId, { root: s.root, path: s.path, line: s.line, col: s.col });
}

export async function quickDocumentation(): Promise<void> {
  const f = served();
  if (!f) return;
  const { view, lc, asked } = f;
  // Asked again while its popup shows: the page goes to the Documentation window.
  if (view.state.field(popupField, false)?.kind === "doc") {
    closePopup(view);
    docWindowShown.set(true);
    return;
  }
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await lc.ask(view, "quickDoc", (request) => lspHover(lc.docRef, pos, request), {
    provider: "hoverProvider",
  });
  if (!stillAsked(asked)) return;
  const shown = answer ? hoverText(answer.contents) : null;
  if (!shown) return showHint(view, text("lsp.hint.noDocumentation"));
  const file = fileOf(lc.ctx);
  keepPage({
    markdown: shown.markdown,
    source: { threadId: lc.ctx.threadId, root: file.root, path: file.path, line: pos.line, col: pos.character },
  });
  view.dispatch({
    effects: setPopup.of({
      pos: head,
      kind: "doc",
      create: () => {
        const m = markdownDom(shown.markdown);
        m.dom.classList.add("cm-lsp-quickdoc");
        m.dom.setAttribute("role", "dialog");
        m.dom.setAttribute("aria-label", text("lsp.action.quickDocumentation"));
        return m.dom;
      },
    }),
  });
}

// ---- expression type ----

const DECLARATION_WORDS =
  /^(?:(?:let|const|var|val|mut|static|readonly|export|declare|public|private|protected|internal|final|ref)\s+)+/;

// The hover reduced to a type: the first code block's first line (comments skipped), else the first
// back-quoted span, else the first line; declaration words and the initialiser taken off.
/** @testOnly */
export function typeOfHover(markdown: string): string | null {
  let line: string | undefined;
  const block = /```[^\n]*\n([\s\S]*?)```/.exec(markdown);
  if (block)
    line = block[1]
      .split("\n")
      .map((l) => l.trim())
      .find((l) => l && !l.startsWith("//") && !l.startsWith("#"));
  if (!line) line = /`([^`\n]+)`/.exec(markdown)?.[1];
  if (!line) line = markdown.split("\n").find((l) => l.trim());
  if (!line) return null;
  let t = line.trim().replace(/^\(\w[\w ]*\)\s+/, "");
  t = t.replace(DECLARATION_WORDS, "");
  const eq = t.search(/\s=\s/);
  if (eq > 0) t = t.slice(0, eq);
  t = t.replace(/;$/, "").trim();
  return t || null;
}

export async function expressionType(): Promise<void> {
  const f = served();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await lc.ask(view, "typeInfo", (request) => lspHover(lc.docRef, pos, request), {
    provider: "hoverProvider",
  });
  if (!stillAsked(asked)) return;
  const shown = answer ? hoverText(answer.contents) : null;
  const type = shown ? typeOfHover(shown.markdown) : null;
  if (!type) return showHint(view, text("lsp.hint.noType"));
  view.dispatch({
    effects: setPopup.of({
      pos: head,
      kind: "type",
      create: () => {
        const dom = document.createElement("div");
        dom.className = "cm-lsp-type";
        dom.setAttribute("role", "dialog");
        dom.setAttribute("aria-label", text("lsp.typeInfo.label"));
        const label = document.createElement("div");
        label.className = "cm-lsp-type-label";
        label.textContent = text("lsp.typeInfo.label");
        const code = document.createElement("code");
        code.textContent = type;
        dom.append(label, code);
        return dom;
      },
    }),
  });
}

// ---- quick definition ----

const DEFINITION_LINES = 12;

async function targetLines(threadId: string, t: Target): Promise<string[]> {
  const manager = documentManager(threadId, t.root);
  const open = manager.get(t.path);
  // A virtual document has no file to read: it is opened for the question and let go again.
  const model = open ?? (isVirtualPath(t.path) ? await manager.acquire(t.path).catch(orAbsent(null)) : null);
  const all = model
    ? model.text().toString().split("\n")
    : await readFileText(threadId, t.root, t.path, 2 * 1024 * 1024).then(
        (s) => s.replace(/\r\n?/g, "\n").split("\n"),
        orAbsent([] as string[]),
      );
  if (model && !open) manager.release(model);
  return all.slice(t.line, t.line + DEFINITION_LINES);
}

export async function quickDefinition(): Promise<void> {
  const f = served();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await lc.ask(view, "quickDefinition", () => lspGoto(lc.docRef, pos, "definition"), {
    provider: "definitionProvider",
  });
  if (!stillAsked(asked)) return;
  const target = answer ? distinctTargets(lc.ctx.threadId, answer)[0] : undefined;
  if (!target) return showHint(view, text("lsp.hint.noDeclaration"));
  const lines = await targetLines(lc.ctx.threadId, target);
  if (!stillAsked(asked)) return;
  const open = () => openTarget(lc.ctx.threadId, target);
  const title = text("lsp.definition.title", { file: targetName(target), line: String(target.line + 1) });
  view.dispatch({
    effects: setPopup.of({
      pos: head,
      kind: "definition",
      open,
      create: (v) => {
        const dom = document.createElement("div");
        dom.className = "cm-lsp-definition";
        dom.setAttribute("role", "dialog");
        dom.setAttribute("aria-label", title);
        const head = document.createElement("button");
        head.type = "button";
        head.className = "cm-lsp-definition-title";
        head.textContent = title;
        const body = document.createElement("pre");
        body.className = "cm-lsp-definition-text";
        body.textContent = lines.join("\n");
        const go = () => {
          closePopup(v);
          open();
        };
        head.addEventListener("click", go);
        body.addEventListener("click", go);
        dom.append(head, body);
        return dom;
      },
    }),
  });
}

// ---- parameter info ----

export async function parameterInfo(): Promise<void> {
  const f = served();
  if (!f) return;
  await askSignature(f.view, f.lc, null);
}
