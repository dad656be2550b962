// The servers' semantic tokens and document links, each asked on a refresh and after a pause in
// typing (400 and 500 ms): tokens become classes the theme colours (rainbow identifiers when asked
// for), links open with Ctrl or Cmd and a click, which the keymap's own click chord leaves to them.
import { RangeSetBuilder, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from "@codemirror/view";
import { reportFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { ownClicks, platform } from "../../keymap/api";
import { openExternal } from "../api";
import { locate, openInEditor } from "../area";
import { threadPrefs } from "../manager";
import { lspDocumentLinks, lspSemanticTokens, onLspRefresh, type DocumentLink, type SemanticTokens } from "./api";
import type { LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";
import { deadline } from "../deadline";

const NOT_LOCAL = ["static", "constant", "defaultLibrary", "global", "classScope", "fileScope"];
const cleanName = (s: string) => s.replace(/[^\w-]/g, "");

// 32-bit FNV-1a of the token's text: the same name gets the same of the five colours.
/** @testOnly */
export function rainbowIndex(name: string): number {
  return rainbowIndexIn(name, 0, name.length);
}

// The same of `text`'s characters from `from` to `to`, read in place rather than from a copy.
function rainbowIndexIn(text: string, from: number, to: number): number {
  let h = 2166136261;
  for (let i = from; i < to; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return 1 + (h % 5);
}

interface Token {
  from: number;
  to: number;
  classes: string;
}

// The classes of a type with a set of modifiers, and whether its tokens take a rainbow colour.
interface Kind {
  classes: string;
  rainbow: boolean;
  // The classes with each of the five colours, made as they are first needed.
  coloured: (string | undefined)[];
}

// The 5-number groups (line, start character, length, type, modifier bits; absolute, as the back end
// decodes them) as ranges with their classes; unknown types, empty lengths and tokens outside the text are dropped, and a token
// is cut at its line's end. A file has thousands of tokens and a few dozen kinds: each kind's
// classes are made once an answer, and a line is looked up once for the tokens on it.
/** @testOnly */
export function decodeTokens(doc: Text, t: SemanticTokens, rainbow: boolean): Token[] {
  const out: Token[] = [];
  const hasLocal = t.tokenModifiers.includes("local");
  const kinds = new Map<number, Kind>();
  const kindOf = (type: number, name: string, mods: number): Kind => {
    // The modifiers are read as 32 bits, as `&` reads them.
    const key = type * 4294967296 + (mods >>> 0);
    let kind = kinds.get(key);
    if (!kind) {
      const modifiers = t.tokenModifiers.filter((_, bit) => (mods & (1 << bit)) !== 0);
      let classes = `cm-lsp-token cm-lsp-token-${cleanName(name)}`;
      for (const m of modifiers) classes += ` cm-lsp-mod-${cleanName(m)}`;
      const variable = name === "variable" || name === "parameter";
      kind = {
        classes,
        rainbow:
          rainbow &&
          variable &&
          !modifiers.some((m) => NOT_LOCAL.includes(m)) &&
          (!hasLocal || name !== "variable" || modifiers.includes("local")),
        coloured: [],
      };
      kinds.set(key, kind);
    }
    return kind;
  };
  const data = t.data;
  let lineNumber = -1;
  let l = doc.line(1);
  for (let i = 0; i + 5 <= data.length; i += 5) {
    const line = data[i];
    const start = data[i + 1];
    const length = data[i + 2];
    const type = data[i + 3];
    const name = t.tokenTypes[type];
    if (name === undefined || length <= 0 || line >= doc.lines) continue;
    if (line !== lineNumber) {
      l = doc.line(line + 1);
      lineNumber = line;
    }
    const from = l.from + start;
    if (from >= l.to) continue;
    const to = Math.min(l.to, from + length);
    const kind = kindOf(type, name, data[i + 4]);
    let classes = kind.classes;
    if (kind.rainbow) {
      const colour = rainbowIndexIn(l.text, start, to - l.from);
      classes = kind.coloured[colour] ??= `${kind.classes} cm-lsp-rainbow-${colour}`;
    }
    out.push({ from, to, classes });
  }
  return out;
}

// One mark for each set of classes, shared by every token and document that has it, instead of one
// a token kept in every open thread's editor state. The sets are few (types, modifiers, five
// colours); the bound only keeps odd servers' from growing it.
const MARKS_KEPT = 2048;
const marks = new Map<string, Decoration>();

/** @testOnly */
export function tokenMark(classes: string): Decoration {
  let mark = marks.get(classes);
  if (!mark) {
    mark = Decoration.mark({ class: classes });
    if (marks.size < MARKS_KEPT) marks.set(classes, mark);
  }
  return mark;
}

function tokenDecorations(tokens: readonly Token[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let last = -1;
  // The server's order is the text's: a copy is sorted only when it is not.
  const inOrder = tokens.every((t, i) => i === 0 || tokens[i - 1].from <= t.from);
  for (const t of inOrder ? tokens : [...tokens].sort((a, b) => a.from - b.from)) {
    if (t.from < last) continue;
    b.add(t.from, t.to, tokenMark(t.classes));
    last = t.to;
  }
  return b.finish();
}

interface LinkMark {
  target: { path: string; fragment: string | null } | { url: string };
}

function linkDecorations(doc: Text, links: readonly DocumentLink[]): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const ranges = links
    .map((l) => ({ l, from: offsetAt(doc, l.range.start), to: offsetAt(doc, l.range.end) }))
    .filter((r) => r.from < r.to && (r.l.path || r.l.url))
    .sort((a, b) => a.from - b.from);
  let last = -1;
  for (const { l, from, to } of ranges) {
    if (from < last) continue;
    const target = l.path ? `${l.path}${l.fragment ? `#${l.fragment}` : ""}` : (l.url ?? "");
    const mark: LinkMark = { target: l.path ? { path: l.path, fragment: l.fragment } : { url: l.url ?? "" } };
    b.add(
      from,
      to,
      Decoration.mark({
        class: "cm-lsp-link",
        attributes: { title: text("lsp.link.open", { target }) },
        link: mark,
      }),
    );
    last = to;
  }
  return b.finish();
}

const setTokens = StateEffect.define<DecorationSet>();
const tokenField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTokens)) return e.value;
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const setLinks = StateEffect.define<DecorationSet>();
const linkField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setLinks)) return e.value;
    return tr.docChanged ? value.map(tr.changes) : value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// One feature asked on a refresh (the ready flag, the settings, the server's own refresh of `kind`)
// and `delay` ms after a change.
function refreshed(
  lc: LanguageContext,
  kind: string,
  delay: number,
  ask: (view: EditorView) => Promise<void>,
  clear: (view: EditorView) => void,
) {
  return ViewPlugin.define((view) => {
    let alive = true;
    const run = async () => {
      if (!alive) return;
      if (!lc.ready) return clear(view);
      await ask(view);
    };
    const timer = deadline(() => void run());
    const schedule = (ms: number) => timer.ask(ms);
    const stops = [
      lc.onReady(() => schedule(0)),
      threadPrefs(lc.ctx.threadId).subscribe(() => schedule(0)),
      onLspRefresh((e) => {
        if (e.kind === kind && lc.documentServers().some((s) => s.id === e.server)) schedule(0);
      }),
    ];
    schedule(0);
    return {
      update(u) {
        if (u.docChanged) schedule(delay);
      },
      destroy() {
        alive = false;
        timer.cancel();
        stops.forEach((s) => s());
      },
    };
  });
}

// The link a Ctrl (Cmd on macOS) click at `pos` opens, if it lands on one; with another modifier
// too, the click is the keymap's.
function linkClicked(view: EditorView, event: MouseEvent, pos: number): LinkMark | null {
  const mac = platform === "macos";
  if (event.button !== 0 || event.altKey || event.shiftKey || !(mac ? event.metaKey : event.ctrlKey)) return null;
  if (mac ? event.ctrlKey : event.metaKey) return null;
  let found: LinkMark | null = null;
  view.state.field(linkField).between(pos, pos, (_from, _to, d) => {
    found = (d.spec.link as LinkMark | undefined) ?? null;
    return false;
  });
  return found;
}

function openLink(lc: LanguageContext, mark: LinkMark): void {
  if ("url" in mark.target) {
    const url = mark.target.url;
    void openExternal(url).catch((e: unknown) =>
      reportFailure(text("editor.viewers.markdown.linkFailed", { href: url }), e),
    );
    return;
  }
  const at = locate(lc.ctx.threadId, mark.target.path);
  if (at) openInEditor(lc.ctx.threadId, at.root, at.path, { explicit: true });
}

export function semanticExtensions(lc: LanguageContext): Extension {
  const clearTokens = (view: EditorView) => {
    if (view.state.field(tokenField).size) view.dispatch({ effects: setTokens.of(Decoration.none) });
  };
  const clearLinks = (view: EditorView) => {
    if (view.state.field(linkField).size) view.dispatch({ effects: setLinks.of(Decoration.none) });
  };
  const tokens = refreshed(
    lc,
    "semanticTokens",
    400,
    async (view) => {
      const answer = await lc.ask(view, "semanticTokens", (request) => lspSemanticTokens(lc.docRef, request), {
        lane: true,
        provider: "semanticTokensProvider",
      });
      if (answer === null) return;
      const decoded = decodeTokens(view.state.doc, answer, lc.features().semanticHighlighting);
      view.dispatch({ effects: setTokens.of(tokenDecorations(decoded)) });
    },
    clearTokens,
  );
  const links = refreshed(
    lc,
    "documentLinks",
    500,
    async (view) => {
      const answer = await lc.ask(view, "documentLinks", (request) => lspDocumentLinks(lc.docRef, request), {
        lane: true,
        provider: "documentLinkProvider",
      });
      if (answer === null) return;
      view.dispatch({ effects: setLinks.of(linkDecorations(view.state.doc, answer)) });
    },
    clearLinks,
  );
  const click = EditorView.domEventHandlers({
    mousedown(event, view) {
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      const found = pos === null ? null : linkClicked(view, event, pos);
      if (!found) return false;
      event.preventDefault();
      openLink(lc, found);
      return true;
    },
  });
  const owned = ownClicks.of((view, event, pos) => linkClicked(view, event, pos) !== null);
  return [tokenField, linkField, tokens, links, click, owned];
}
