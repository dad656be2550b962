// Completion, parameter hints and hover from the language servers of a view.
import {
  autocompletion,
  completionStatus,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { EditorState, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import {
  hoverTooltip,
  keymap,
  showTooltip,
  ViewPlugin,
  type EditorView,
  type Tooltip,
  type ViewUpdate,
} from "@codemirror/view";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { renderMarkdown } from "../../components/markdown";
import type { CompletionItem, HoverContents, SignatureHelp } from "./api";
import { lspCompletion, lspHover, lspSignatureHelp } from "./api";
import { positionAt, type LanguageContext } from "./context";
import { hoverDelay } from "./features";

const WORD = /[\w$\u00a1-\uffff]*$/;
const TRIGGERS = new Set([".", ":", ">", "/", "#", "<", "@"]);

// What to ask for at the caret: null asks nothing.
export function completionQuery(before: string, explicit: boolean): { word: string; trigger: string | null } | null {
  const word = WORD.exec(before)?.[0] ?? "";
  const last = before.slice(before.length - word.length - 1, before.length - word.length);
  const afterTrigger = TRIGGERS.has(last);
  if (!word && !explicit && !afterTrigger) return null;
  return { word, trigger: !word && afterTrigger ? last : null };
}

const KIND: Record<number, string> = {
  2: "method",
  3: "function",
  4: "class",
  5: "property",
  6: "variable",
  7: "class",
  8: "interface",
  9: "namespace",
  10: "property",
  11: "keyword",
  12: "constant",
  13: "enum",
  14: "keyword",
  16: "constant",
  18: "variable",
};

// Snippet placeholders become their default text; the caret goes to the end.
export const snippetText = (s: string) => s.replace(/\$\{\d+:([^}]*)\}/g, "$1").replace(/\$\{\d+\}|\$\d+/g, "");

function itemKey(i: CompletionItem): string {
  return JSON.stringify([
    i.server,
    i.label,
    i.labelDetails?.detail,
    i.detail,
    i.kind,
    i.insertText ?? i.textEdit?.newText,
    i.additionalTextEdits?.map((e) => e.newText),
  ]);
}

// As `localeCompare` orders, without making the comparison anew for each pair of a long list.
const collate = new Intl.Collator().compare;

export function toCompletions(items: readonly CompletionItem[]): Completion[] {
  const seen = new Set<string>();
  const sorted = items
    .filter((i) => {
      const k = itemKey(i);
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    })
    .map((i) => ({ i, key: i.sortText ?? i.label }))
    .sort((a, b) => collate(a.key, b.key));
  return sorted.map(({ i }, position) => {
    const raw = i.textEdit?.newText ?? i.insertText ?? i.label.trim();
    const insert = i.insertTextFormat === 2 ? snippetText(raw) : raw;
    return {
      label: i.label.trim(),
      detail: [i.labelDetails?.detail, i.detail ? i.detail.replace(/\s+/g, " ") : i.labelDetails?.description]
        .filter(Boolean)
        .join(" "),
      type: KIND[i.kind ?? 1] ?? "text",
      boost: i.preselect ? 99 : Math.max(-99, 98 - position),
      apply: insert,
      ...(i.deprecated ? { class: "cm-lsp-deprecated" } : {}),
    } satisfies Completion;
  });
}

// The server's list for the caret of `state`; null when nothing is asked or the answer came stale.
async function serverCompletions(
  lc: LanguageContext,
  view: EditorView,
  state: EditorState,
  pos: number,
  explicit: boolean,
): Promise<CompletionResult | null> {
  if (!lc.ready) return null;
  if (!explicit && !lc.features().completion.autoPopup) return null;
  const line = state.doc.lineAt(pos);
  const query = completionQuery(line.text.slice(0, pos - line.from), explicit);
  if (!query) return null;
  const at = positionAt(state.doc, pos);
  const answer = await lc.ask(
    view,
    "completion",
    (request, version) => lspCompletion(lc.docRef, at, query.trigger, request, version),
    { ahead: true },
  );
  if (!answer || view.state.doc !== state.doc) return null;
  return {
    from: pos - query.word.length,
    options: toCompletions(answer.items),
    validFor: answer.isIncomplete ? undefined : /^[\w$\u00a1-\uffff]*$/,
  };
}

// The completion source, and the plugin that asks the server at the keystroke itself: the completion
// plugin runs its sources from a timer, which a busy page after a key runs late, so the source takes
// the answer already on its way when it is for the same text and caret.
function completionSource(lc: LanguageContext) {
  let early: { doc: Text; pos: number; answer: Promise<CompletionResult | null> } | null = null;
  const source = async (context: CompletionContext): Promise<CompletionResult | null> => {
    const view = context.view;
    if (!view) return null;
    const taken = early;
    early = null;
    const answer =
      taken && !context.explicit && taken.doc === context.state.doc && taken.pos === context.pos
        ? await taken.answer
        : await serverCompletions(lc, view, context.state, context.pos, context.explicit);
    return context.aborted ? null : answer;
  };
  const plugin = ViewPlugin.define((view) => ({
    update(u: ViewUpdate) {
      if (!u.docChanged || !u.transactions.some((tr) => tr.isUserEvent("input.type"))) return;
      const state = u.state;
      const pos = state.selection.main.head;
      // An open list that the typed word still matches is kept without asking; a trigger asks anew.
      const line = state.doc.lineAt(pos);
      const query = completionQuery(line.text.slice(0, pos - line.from), false);
      if (!query || (completionStatus(u.startState) !== null && query.trigger === null)) return;
      // After the update: the document's own listener hands the edit to the back end first.
      queueMicrotask(() => {
        if (view.state !== state) return;
        early = { doc: state.doc, pos, answer: serverCompletions(lc, view, state, pos, false) };
      });
    },
  }));
  return { source, plugin };
}

function hoverText(contents: HoverContents): { markdown: string } | null {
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
function markdownDom(markdown: string): { dom: HTMLElement; destroy(): void } {
  const dom = document.createElement("div");
  dom.className = "cm-lsp-hover tk-markdown";
  const root = createRoot(dom);
  root.render(createElement("div", null, ...renderMarkdown(markdown)));
  return { dom, destroy: () => queueMicrotask(() => root.unmount()) };
}

function hover(lc: LanguageContext): Extension {
  return hoverTooltip(
    async (view, pos) => {
      if (!lc.features().quickDocOnHover) return null;
      const at = positionAt(view.state.doc, pos);
      const answer = await lc.ask(view, "hover", (request) => lspHover(lc.docRef, at, request));
      const shown = answer ? hoverText(answer.contents) : null;
      if (!shown) return null;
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

function signatureHelp(lc: LanguageContext): Extension {
  const plugin = ViewPlugin.define((view) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = (trigger: string | null) => {
      const head = view.state.selection.main.head;
      const start = callStart(view.state.doc.sliceString(Math.max(0, head - 500), head), Math.min(500, head));
      if (start === null) return close();
      const callAt = head - Math.min(500, head) + start;
      const pos = positionAt(view.state.doc, head);
      void lc
        .ask(view, "signature", () => lspSignatureHelp(lc.docRef, pos, trigger))
        .then((help) => {
          if (view.state.selection.main.head !== head) return;
          if (!help || help.signatures.length === 0) return close();
          view.dispatch({ effects: setSignature.of({ start: callAt, help }) });
        });
    };
    const close = () => {
      if (view.state.field(signatureField, false)) view.dispatch({ effects: setSignature.of(null) });
    };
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
    keymap.of([
      {
        key: "Escape",
        run: (view) => {
          if (!view.state.field(signatureField, false)) return false;
          view.dispatch({ effects: setSignature.of(null) });
          return true;
        },
      },
    ]),
  ];
}

export function assistExtensions(lc: LanguageContext): Extension {
  // One source per view: the completion keeps a list only while its source stays the same.
  const { source, plugin } = completionSource(lc);
  return [
    EditorState.languageData.of(() => [{ autocomplete: source }]),
    plugin,
    // Asked at the keystroke: the answer's own time is the wait.
    autocompletion({ activateOnTypingDelay: 0 }),
    hover(lc),
    signatureHelp(lc),
  ];
}
