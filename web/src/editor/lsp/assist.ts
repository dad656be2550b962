// Completion, parameter hints and hover from the language servers of a view.
import {
  acceptCompletion,
  autocompletion,
  completionStatus,
  currentCompletions,
  selectedCompletion,
  selectedCompletionIndex,
  setSelectedCompletion,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { EditorState, Prec, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import {
  closeHoverTooltips,
  EditorView,
  hasHoverTooltips,
  hoverTooltip,
  keymap,
  showTooltip,
  ViewPlugin,
  type Tooltip,
  type ViewUpdate,
} from "@codemirror/view";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { renderMarkdown } from "../../components/markdown";
import type { CompletionItem, HoverContents, SignatureHelp } from "./api";
import { lspCompletion, lspHover, lspResolveCompletion, lspSignatureHelp } from "./api";
import {
  acceptance,
  applyAcceptance,
  completionResult,
  keepsFiltering,
  listedNames,
  snippetVariables,
  toCompletions,
  type ServerOption,
} from "./completion";
import { positionAt, type LanguageContext } from "./context";
import { hoverDelay } from "./features";
import { automaticImports } from "./autoImport";
import { inlineCompletion } from "./inline";
import { semanticExtensions } from "./semantic";
import { serverListed, type Listed } from "./serverListed";
import { limited } from "./tickets";
import { threadPrefs } from "../manager";
import { quietWhenNothing } from "../quietCompletion";
import { typedOn } from "../typedOn";

const WORD = /[\w$\u00a1-\uffff]*$/;
const TRIGGERS = new Set([".", ":", ">", "/", "#", "<", "@"]);

/** @testOnly */
export { snippetText, toCompletions } from "./completion";

// What to ask for at the caret: null asks nothing.
/** @testOnly */
export function completionQuery(before: string, explicit: boolean): { word: string; trigger: string | null } | null {
  const word = WORD.exec(before)?.[0] ?? "";
  const last = before.slice(before.length - word.length - 1, before.length - word.length);
  const afterTrigger = TRIGGERS.has(last);
  if (!word && !explicit && !afterTrigger) return null;
  return { word, trigger: !word && afterTrigger ? last : null };
}

// A complete list the server gave for a word, kept to list for the word as it is typed on: the
// server said further typing only narrows it, so a longer word at the same start with nothing else
// changed is filtered from it rather than asked again (an empty one stays empty).
interface KeptList {
  doc: Text;
  pos: number;
  from: number;
  options: ServerOption[];
}

// The server's list for the caret of `state`; null when nothing is asked or the answer does not fit
// the text now. An answer that comes after more of its word was typed still fits: the completion
// filters it for the longer word (or, when the server said the list is incomplete, asks once more).
async function serverCompletions(
  lc: LanguageContext,
  view: EditorView,
  state: EditorState,
  pos: number,
  explicit: boolean,
  kept: { list: KeptList | null },
): Promise<CompletionResult | null> {
  if (!lc.ready) return null;
  if (!explicit && !lc.features().completion.autoPopup) return null;
  const line = state.doc.lineAt(pos);
  const query = completionQuery(line.text.slice(0, pos - line.from), explicit);
  if (!query) return null;
  const from = pos - query.word.length;
  const list = kept.list;
  if (!explicit && list && list.from === from && typedOn(list.doc, list.pos, state.doc, pos))
    return completionResult(from, list.options, false, lc.features().completion, query.word);
  kept.list = null;
  const at = positionAt(state.doc, pos);
  const answer = await lc.ask(
    view,
    "completion",
    (request, version) => lspCompletion(lc.docRef, at, query.trigger, request, version),
    { ahead: true, late: true, provider: "completionProvider" },
  );
  const now = view.state;
  if (!answer || !lc.ready) return null;
  if (now.doc !== state.doc && !typedOn(state.doc, pos, now.doc, now.selection.main.head)) return null;
  const f = lc.features().completion;
  const options = toCompletions(answer.items, (item) => accept(lc, item)).map((o) => ({
    ...o,
    info: documentation(lc, view, o.item),
  }));
  if (keepsFiltering(answer.isIncomplete, f)) kept.list = { doc: state.doc, pos, from, options };
  return completionResult(from, options, answer.isIncomplete, f, query.word);
}

// Items the server fills in on asking (its `data` kept for that), once each, at most 5 seconds.
const resolved = new WeakMap<CompletionItem, Promise<CompletionItem | null>>();
function resolveItem(lc: LanguageContext, item: CompletionItem): Promise<CompletionItem | null> {
  if (item.data === undefined) return Promise.resolve(null);
  let p = resolved.get(item);
  if (!p) {
    p = limited(lspResolveCompletion(lc.docRef, item));
    resolved.set(item, p);
  }
  return p;
}

// Accepting writes the item's edit with its additional ones; the additional edits a server gives only
// when the item is resolved (an import, most often) follow once they come, while the text they would
// change is still as it was.
function accept(lc: LanguageContext, item: CompletionItem): Completion["apply"] {
  return (view, _completion, from, to) => {
    const state = view.state;
    const f = lc.features().completion;
    const a = acceptance(item, state, from, to, f, acceptingReplace);
    applyAcceptance(view, a, snippetVariables(lc.absolutePath, state));
    if (item.additionalTextEdits?.length || item.data === undefined) return;
    void resolveItem(lc, item).then((full) => {
      const edits = full?.additionalTextEdits;
      if (!edits?.length) return;
      const later = acceptance({ ...item, additionalTextEdits: edits }, state, from, to, f).extra.filter(
        (e) => e.to <= a.from,
      );
      const now = view.state;
      if (later.some((e) => e.to > now.doc.length || now.sliceDoc(e.from, e.to) !== state.sliceDoc(e.from, e.to)))
        return;
      if (later.length) view.dispatch({ changes: later, userEvent: "input.complete" });
    });
  };
}

// Tab accepts in replace mode: the word after the caret goes too.
let acceptingReplace = false;
const replaceAccept = keymap.of([
  {
    key: "Tab",
    run: (view) => {
      if (completionStatus(view.state) !== "active") return false;
      acceptingReplace = true;
      try {
        return acceptCompletion(view);
      } finally {
        acceptingReplace = false;
      }
    },
  },
]);

// autoInsertSingle: an explicit request whose list holds one option takes it 80 ms later, when
// nothing changed meanwhile.
function autoInsertSingle(lc: LanguageContext): Extension {
  return ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    return {
      update(u: ViewUpdate) {
        if (!lc.features().completion.autoInsertSingle || !explicitSingle.has(lc)) return;
        const list = currentCompletions(u.state);
        if (completionStatus(u.state) !== "active" || list.length !== 1) return;
        explicitSingle.delete(lc);
        const state = u.state;
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = null;
          if (view.state === state) acceptCompletion(view);
        }, 80);
      },
      destroy() {
        if (timer !== null) clearTimeout(timer);
      },
    };
  });
}
// The contexts whose last explicit request answered one option.
const explicitSingle = new WeakSet<LanguageContext>();

const SPECIAL = new Set([".", ",", ";", "=", " ", ":", "("]);

// insertOnSpecialKeys, or once the user went through the list with the arrow or page keys: one of
// . , ; = space : ( takes the selected option first. A "(" right after the parentheses an accepted
// function got is not typed twice.
function acceptOnSpecialKeys(lc: LanguageContext): Extension {
  let moved = false;
  const MOVES = new Set(["ArrowDown", "ArrowUp", "PageDown", "PageUp"]);
  return [
    // Seen before the list's own keys take them.
    Prec.highest(
      EditorView.domEventHandlers({
        keydown(e, view) {
          if (MOVES.has(e.key) && selectedCompletion(view.state)) moved = true;
          return false;
        },
      }),
    ),
    EditorView.updateListener.of((u) => {
      if (completionStatus(u.state) === null) moved = false;
    }),
    // Before the bracket closing, which takes "(" itself.
    Prec.highest(
      EditorView.inputHandler.of((view, from, to, typed) => {
        // A list still shown while its next answer is on the way counts too.
        if (!SPECIAL.has(typed) || !selectedCompletion(view.state)) return false;
        if (!moved && !lc.features().completion.insertOnSpecialKeys) return false;
        if (from !== to || from !== view.state.selection.main.head) return false;
        if (!acceptCompletion(view)) return false;
        moved = false;
        const head = view.state.selection.main.head;
        const before = view.state.sliceDoc(Math.max(0, head - 2), head);
        const after = view.state.sliceDoc(head, head + 1);
        if (typed === "(" && (before.endsWith("(") || (before === "()" && after !== ")"))) return true;
        view.dispatch({ ...view.state.replaceSelection(typed), userEvent: "input.type", scrollIntoView: true });
        return true;
      }),
    ),
  ];
}

function docText(d: CompletionItem["documentation"]): string | null {
  if (!d) return null;
  if (typeof d === "string") return d.trim() ? `\`\`\`\n${d}\n\`\`\`` : null;
  if (!d.value.trim()) return null;
  return d.kind === "plaintext" ? `\`\`\`\n${d.value}\n\`\`\`` : d.value;
}

// The documentation pane beside the list: after the delay, the item's documentation, resolved first
// when it has none of its own. The setting is read as each option is selected, not when the list
// came: a list still open, or kept to filter as the word is typed on, follows a change of it.
function documentation(lc: LanguageContext, view: EditorView, item: CompletionItem) {
  return async (): Promise<{ dom: Node; destroy(): void } | null> => {
    const { showDocumentation, documentationDelay } = lc.features().completion;
    if (!showDocumentation) return null;
    await new Promise((done) => setTimeout(done, Math.max(0, documentationDelay)));
    if (completionStatus(view.state) !== "active") return null;
    let shown = docText(item.documentation);
    if (!shown) {
      const full = await resolveItem(lc, item);
      shown = docText(full?.documentation) ?? (full?.detail ? `\`\`\`\n${full.detail}\n\`\`\`` : null);
    }
    if (!shown) return null;
    const m = markdownDom(shown);
    m.dom.classList.add("cm-lsp-completion-doc");
    return m;
  };
}

// An open list follows a change of the documentation setting: its selected option is selected again,
// which asks for its pane with the setting as it is now.
function followDocumentationSetting(lc: LanguageContext, view: EditorView): () => void {
  const setting = () => {
    const { showDocumentation, documentationDelay } = lc.features().completion;
    return `${showDocumentation} ${documentationDelay}`;
  };
  let was = setting();
  return threadPrefs(lc.ctx.threadId).subscribe(() => {
    const now = setting();
    if (now === was) return;
    was = now;
    const selected = selectedCompletionIndex(view.state);
    if (completionStatus(view.state) !== "active" || selected === null) return;
    view.dispatch({ effects: setSelectedCompletion(-1) });
    view.dispatch({ effects: setSelectedCompletion(selected) });
  });
}

// The completion source, and the plugin that asks the server at the keystroke itself: the completion
// plugin runs its sources from a timer, which a busy page after a key runs late, so the source takes
// the answer already on its way when it is for the same text and caret.
function completionSource(lc: LanguageContext) {
  // `names`: what the answer lists, once it is in; set before the completion takes the answer.
  type Asked = { doc: Text; pos: number; answer: Promise<CompletionResult | null>; names?: Listed };
  const asking = (doc: Text, pos: number, answer: Promise<CompletionResult | null>): Asked => {
    const a: Asked = { doc, pos, answer };
    answer.then(
      (r) => (a.names = r ? listedNames(r.options) : null),
      () => (a.names = null),
    );
    return a;
  };
  let early: Asked | null = null;
  // The answer last asked for by the source, for the sources after it (`listed`).
  let asked: Asked | null = null;
  const kept: { list: KeptList | null } = { list: null };
  const ask = async (context: CompletionContext): Promise<CompletionResult | null> => {
    const view = context.view;
    if (!view) return null;
    const taken = early;
    early = null;
    const pending =
      taken && !context.explicit && taken.doc === context.state.doc && taken.pos === context.pos
        ? taken.answer
        : serverCompletions(lc, view, context.state, context.pos, context.explicit, kept);
    asked = taken?.answer === pending ? taken : asking(context.state.doc, context.pos, pending);
    const answer = await pending;
    if (context.explicit && answer?.options.length === 1) explicitSingle.add(lc);
    return context.aborted ? null : answer;
  };
  // The names the server lists at the caret of `state`: the answer asked for there, or the kept list
  // the word typed on is filtered from.
  const listed = (state: EditorState, pos: number): Listed | Promise<Listed> => {
    const at = [asked, early].find((a) => a && a.doc === state.doc && a.pos === pos);
    if (at) return at.names !== undefined ? at.names : at.answer.then((r) => (r ? listedNames(r.options) : null));
    const list = kept.list;
    return list && typedOn(list.doc, list.pos, state.doc, pos) ? listedNames(list.options) : null;
  };
  const source = quietWhenNothing(ask);
  const plugin = ViewPlugin.define((view) => ({
    destroy: followDocumentationSetting(lc, view),
    update(u: ViewUpdate) {
      // The kept list lasts only while the word is typed on: a letter taken away and typed again
      // asks again, as a server that was still loading may know more by then.
      if (u.transactions.some((tr) => tr.docChanged && !tr.isUserEvent("input.type"))) kept.list = null;
      if (!u.docChanged || !u.transactions.some((tr) => tr.isUserEvent("input.type"))) return;
      const state = u.state;
      const pos = state.selection.main.head;
      // An open list that the typed word still matches is kept without asking; a trigger asks anew.
      const line = state.doc.lineAt(pos);
      const query = completionQuery(line.text.slice(0, pos - line.from), false);
      if (!query || (completionStatus(u.startState) !== null && query.trigger === null)) return;
      if (source.quiet(state, pos)) return;
      // After the update: the document's own listener hands the edit to the back end first.
      queueMicrotask(() => {
        if (view.state !== state) return;
        early = asking(state.doc, pos, serverCompletions(lc, view, state, pos, false, kept));
      });
    },
  }));
  return { source, plugin, listed };
}

export function hoverText(contents: HoverContents): { markdown: string } | null {
  const parts: string[] = [];
  const add = (c: HoverContents) => {
    if (Array.isArray(c)) return c.forEach(add);
    if (typeof c === "string") return void (c.trim() && parts.push(c));
    if (!c || typeof c.value !== "string" || !c.value.trim()) return;
    if (c.language !== undefined) parts.push(`\`\`\`${c.language}\n${c.value}\n\`\`\``);
    else if (c.kind === "plaintext") parts.push(`\`\`\`\n${c.value}\n\`\`\``);
    else parts.push(c.value);
  };
  add(contents);
  return parts.length ? { markdown: parts.join("\n\n---\n\n") } : null;
}

// Markdown through the page's one renderer; raw HTML stays text.
export function markdownDom(markdown: string): { dom: HTMLElement; destroy(): void } {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-hover tk-markdown";
  const root = createRoot(dom);
  root.render(createElement("div", null, ...renderMarkdown(markdown)));
  return { dom, destroy: () => queueMicrotask(() => root.unmount()) };
}

function hover(lc: LanguageContext): Extension {
  const escape = keymap.of([
    {
      key: "Escape",
      run: (view) => {
        if (!hasHoverTooltips(view.state)) return false;
        view.dispatch({ effects: closeHoverTooltips });
        return true;
      },
    },
  ]);
  return [escape, hoverTip(lc)];
}

function hoverTip(lc: LanguageContext): Extension {
  return hoverTooltip(
    async (view, pos) => {
      if (!lc.features().quickDocOnHover) return null;
      const at = positionAt(view.state.doc, pos);
      const answer = await lc.ask(view, "hover", (request) => lspHover(lc.docRef, at, request), {
        provider: "hoverProvider",
      });
      const shown = answer ? hoverText(answer.contents) : null;
      // An answer that comes once the pointer has left the editor would stay up with no pointer to
      // take it away, and would take the next Escape meant for something else.
      if (!shown || !view.dom.matches(":hover")) return null;
      return {
        pos,
        above: true,
        create: () => {
          const m = markdownDom(shown.markdown);
          return { dom: m.dom, destroy: m.destroy };
        },
      };
    },
    { hoverTime: hoverDelay(lc.features()), hideOnChange: true },
  );
}

// Parameter hints: the open parenthesis of the call at the caret, at most 500 characters back.
/** @testOnly */
export function callStart(text: string, caret: number): number | null {
  let depth = 0;
  for (let i = caret - 1; i >= Math.max(0, caret - 500); i--) {
    const c = text[i];
    if (c === ")") depth++;
    else if (c === "(") {
      if (depth === 0) return i;
      depth--;
    }
  }
  return null;
}

interface SignatureShown {
  start: number;
  help: SignatureHelp;
}

const setSignature = StateEffect.define<SignatureShown | null>();

const signatureField = StateField.define<SignatureShown | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setSignature)) return e.value;
    if (value && tr.docChanged) return { ...value, start: tr.changes.mapPos(value.start) };
    return value;
  },
  provide: (f) =>
    showTooltip.from(f, (v): Tooltip | null =>
      v ? { pos: v.start, above: true, create: () => ({ dom: signatureDom(v.help) }) } : null,
    ),
});

function signatureDom(help: SignatureHelp): HTMLElement {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-signature";
  dom.setAttribute("role", "tooltip");
  const sig = help.signatures[help.activeSignature ?? 0] ?? help.signatures[0];
  if (!sig) return dom;
  const active = sig.activeParameter ?? help.activeParameter ?? 0;
  const param = sig.parameters?.[active];
  let from = -1;
  let to = -1;
  if (param) {
    if (Array.isArray(param.label)) [from, to] = param.label;
    else {
      from = sig.label.indexOf(param.label, sig.label.indexOf("(") + 1);
      to = from < 0 ? -1 : from + param.label.length;
    }
  }
  const label = document.createElement("div");
  label.className = "cm-lsp-signature-label";
  if (from >= 0) {
    const b = document.createElement("b");
    b.className = "cm-lsp-signature-active";
    b.textContent = sig.label.slice(from, to);
    label.append(sig.label.slice(0, from), b, sig.label.slice(to));
  } else label.textContent = sig.label;
  dom.append(label);
  const docOf = (d: string | { value: string } | undefined) => (typeof d === "string" ? d : d?.value);
  const doc = docOf(param?.documentation) ?? docOf(sig.documentation);
  if (doc) {
    const p = document.createElement("div");
    p.className = "cm-lsp-signature-doc";
    p.textContent = doc;
    dom.append(p);
  }
  return dom;
}

function closeSignature(view: EditorView): void {
  if (view.state.field(signatureField, false)) view.dispatch({ effects: setSignature.of(null) });
}

// The "(" of the call whose parameters show at `head`: the one right after the caret (spaces
// between), else the open one before it.
/** @testOnly */
export function callAt(doc: Text, head: number): number | null {
  const after = /^[ \t]*\(/.exec(doc.sliceString(head, Math.min(doc.length, head + 200)));
  if (after) return head + after[0].length - 1;
  const start = callStart(doc.sliceString(Math.max(0, head - 500), head), Math.min(500, head));
  return start === null ? null : head - Math.min(500, head) + start;
}

const hasSignatures = (h: SignatureHelp | null): h is SignatureHelp => !!h && h.signatures.length > 0;

// Asks the parameter info of the call at the caret; false when there is no call or no answer.
export async function askSignature(view: EditorView, lc: LanguageContext, trigger: string | null): Promise<boolean> {
  const head = view.state.selection.main.head;
  const doc = view.state.doc;
  const open = callAt(doc, head);
  if (open === null) {
    closeSignature(view);
    return false;
  }
  // Before its "(", the call is asked about inside it first (pyright answers only there), then at
  // the caret (gopls answers nothing at the start of a string argument, but does before the "(").
  const places = open >= head ? [positionAt(doc, open + 1), positionAt(doc, head)] : [positionAt(doc, head)];
  const help = await lc.ask(
    view,
    "signature",
    async () => {
      let answer: SignatureHelp | null = null;
      for (const pos of places) if (hasSignatures((answer = await lspSignatureHelp(lc.docRef, pos, trigger)))) break;
      return answer;
    },
    { provider: "signatureHelpProvider" },
  );
  if (view.state.selection.main.head !== head) return false;
  if (!hasSignatures(help)) {
    closeSignature(view);
    return false;
  }
  view.dispatch({ effects: setSignature.of({ start: open, help }) });
  return true;
}

// The argument starts of the call whose "(" is at `open` (the text from there on), skipping strings
// and line comments: after the parenthesis and after each top-level comma, with the spaces after it.
/** @testOnly */
export function argumentStarts(text: string, open: number, limit = 4000): number[] {
  const starts: number[] = [];
  const after = (i: number) => {
    let j = i;
    while (j < text.length && (text[j] === " " || text[j] === "\t")) j++;
    return j;
  };
  starts.push(after(open + 1));
  let depth = 0;
  let quote = "";
  for (let i = open + 1; i < Math.min(text.length, open + limit); i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
      continue;
    }
    if (c === '"' || c === "'" || c === "`") quote = c;
    else if (c === "/" && text[i + 1] === "/") {
      while (i < text.length && text[i] !== "\n") i++;
    } else if ("([{".includes(c)) depth++;
    else if (")]}".includes(c)) {
      if (depth === 0) break;
      depth--;
    } else if (c === "," && depth === 0) starts.push(after(i + 1));
  }
  return starts;
}

// Tab and Shift+Tab while the parameter info shows: the caret to the next or previous argument.
function stepArgument(view: EditorView, by: 1 | -1): boolean {
  const open = view.state.field(signatureField, false);
  if (!open) return false;
  const head = view.state.selection.main.head;
  const from = open.start;
  const text = view.state.sliceDoc(from, Math.min(view.state.doc.length, from + 4000));
  const starts = argumentStarts(text, 0).map((s) => s + from);
  const current = starts.reduce((n, s, i) => (s <= head ? i : n), 0);
  const next = starts[current + by];
  if (next === undefined) return false;
  view.dispatch({ selection: { anchor: next }, scrollIntoView: true });
  return true;
}

function signatureHelp(lc: LanguageContext): Extension {
  const plugin = ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = (trigger: string | null) => void askSignature(view, lc, trigger);
    const close = () => closeSignature(view);
    const schedule = (delay: number, trigger: string | null) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        ask(trigger);
      }, delay);
    };
    return {
      update(u: ViewUpdate) {
        if (!u.docChanged && !u.selectionSet) return;
        const open = u.state.field(signatureField, false);
        const typed = u.transactions.find((tr) => tr.isUserEvent("input.type"));
        let inserted = "";
        typed?.changes.iterChanges((_a, _b, _c, _d, t) => (inserted = t.toString()));
        const f = lc.features().completion;
        if (open) {
          if (u.state.selection.main.head <= open.start) return queueMicrotask(close);
          schedule(50, inserted === ")" ? ")" : null);
        } else if (f.parameterInfo && (inserted.startsWith("(") || inserted === ","))
          schedule(f.parameterInfoDelay, inserted[0]);
      },
      destroy() {
        if (timer !== null) clearTimeout(timer);
      },
    };
  });
  return [
    signatureField,
    plugin,
    Prec.high(
      keymap.of([
        {
          key: "Escape",
          run: (view) => {
            if (!view.state.field(signatureField, false)) return false;
            view.dispatch({ effects: setSignature.of(null) });
            return true;
          },
        },
        { key: "Tab", run: (view) => completionStatus(view.state) === null && stepArgument(view, 1) },
        { key: "Shift-Tab", run: (view) => completionStatus(view.state) === null && stepArgument(view, -1) },
      ]),
    ),
  ];
}

export function assistExtensions(lc: LanguageContext): Extension {
  // One source per view: the completion keeps a list only while its source stays the same.
  const { source, plugin, listed: listedAt } = completionSource(lc);
  const listed = [{ autocomplete: source.source }];
  // With no server that could answer (none ready, none that completes, a document too large for
  // them) the source answers null at any caret; listed, it would cost every key a transaction of its
  // own for that null. A server that comes up is asked from the next key on.
  const canAnswer = () => lc.ready && !lc.ctx.large && lc.offers("completionProvider");
  return [
    EditorState.languageData.of((state, pos) => (!canAnswer() || source.quiet(state, pos) ? [] : listed)),
    serverListed.of(listedAt),
    plugin,
    // Asked at the keystroke: the answer's own time is the wait.
    autocompletion({ activateOnTypingDelay: 0 }),
    Prec.high(replaceAccept),
    autoInsertSingle(lc),
    acceptOnSpecialKeys(lc),
    hover(lc),
    signatureHelp(lc),
    semanticExtensions(lc),
    inlineCompletion(lc),
    automaticImports(lc),
  ];
}
