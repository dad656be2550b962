// Navigation links: while the modifier of Go to Declaration's mouse binding is held (Ctrl, or Cmd on
// macOS), the word under the mouse is underlined when the server knows its declaration (asked once per
// word and text), with the first line of its hover above it; a click on it, or a middle click, goes
// there.
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, showTooltip, ViewPlugin, type DecorationSet, type Tooltip } from "@codemirror/view";
import { lspGoto, lspHover } from "../lsp/api";
import { hoverText } from "../lsp/assist";
import { contextOfView, positionAt } from "../lsp/context";
import { distinctTargets, gotoDeclaration, wordAt } from "../lsp/navigation";

const link = Decoration.mark({ class: "cm-lsp-navlink" });

interface Shown {
  from: number;
  to: number;
  line: string | null;
}

const setLink = StateEffect.define<Shown | null>();
const linkField = StateField.define<Shown | null>({
  create: () => null,
  update(v, tr) {
    for (const e of tr.effects) if (e.is(setLink)) return e.value;
    return tr.docChanged ? null : v;
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v): DecorationSet =>
      v ? Decoration.set([link.range(v.from, v.to)]) : Decoration.none,
    ),
    showTooltip.from(f, (v): Tooltip | null =>
      v?.line
        ? {
            pos: v.from,
            above: true,
            create: () => {
              const dom = document.createElement("div");
              dom.className = "cm-lsp-navlink-hint";
              dom.setAttribute("role", "tooltip");
              dom.textContent = v.line;
              return { dom };
            },
          }
        : null,
    ),
  ],
});

const MAX_LINE = 200;

// The hover's first non-empty line, a code block's content before the prose, cut beyond 200
// characters.
/** @testOnly */
export function firstHoverLine(markdown: string): string | null {
  const block = /```[^\n]*\n([\s\S]*?)```/.exec(markdown);
  const fromBlock = block?.[1].split("\n").find((l) => l.trim());
  const line = (
    fromBlock ??
    markdown
      .replace(/```[^\n]*/g, "")
      .split("\n")
      .find((l) => l.trim())
  )?.trim();
  if (!line) return null;
  return line.length > MAX_LINE ? `${line.slice(0, MAX_LINE - 1)}…` : line;
}

const held = (e: MouseEvent | KeyboardEvent) =>
  (navigator.platform.startsWith("Mac") ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey;

export function navigationLinks(): Extension {
  const plugin = ViewPlugin.define((view) => {
    const known = new Map<string, { has: boolean; line: string | null }>();
    let shown: Shown | null = null;
    let doc = view.state.doc;
    const show = (r: Shown | null) => {
      if (shown?.from === r?.from && shown?.to === r?.to && shown?.line === r?.line) return;
      shown = r;
      view.dispatch({ effects: setLink.of(r) });
    };
    const check = async (pos: number) => {
      const lc = contextOfView(view);
      const word = wordAt(view, pos);
      if (!lc || !lc.ready || !word) return show(null);
      if (view.state.doc !== doc) {
        doc = view.state.doc;
        known.clear();
      }
      const key = `${word.from}:${word.name}`;
      let found = known.get(key);
      if (found === undefined) {
        const at = positionAt(view.state.doc, word.from);
        const answer = await lc.ask(view, "navlink", () => lspGoto(lc.docRef, at, "definition"), {
          provider: "definitionProvider",
        });
        if (answer === null) return;
        const has = distinctTargets(lc.ctx.threadId, answer).length > 0;
        let line: string | null = null;
        if (has) {
          const hover = await lc.ask(view, "navlinkHover", (request) => lspHover(lc.docRef, at, request), {
            provider: "hoverProvider",
          });
          const shownHover = hover ? hoverText(hover.contents) : null;
          line = shownHover ? firstHoverLine(shownHover.markdown) : null;
        }
        found = { has, line };
        known.set(key, found);
      }
      show(found.has ? { from: word.from, to: word.to, line: found.line } : null);
    };
    return { handlers: { check, show, link: () => shown } };
  });
  return [
    linkField,
    plugin,
    EditorView.domEventHandlers({
      mousemove(e, view) {
        const p = view.plugin(plugin);
        if (!p) return false;
        const pos = held(e) ? view.posAtCoords({ x: e.clientX, y: e.clientY }) : null;
        if (pos === null) p.handlers.show(null);
        else void p.handlers.check(pos);
        return false;
      },
      keyup(e, view) {
        const p = view.plugin(plugin);
        if (p && !held(e)) p.handlers.show(null);
        return false;
      },
      mousedown(e, view) {
        const p = view.plugin(plugin);
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        const on = p?.handlers.link();
        const middle = e.button === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
        if (pos === null || !(middle || (e.button === 0 && held(e) && on && pos >= on.from && pos <= on.to)))
          return false;
        e.preventDefault();
        view.dispatch({ selection: { anchor: pos } });
        view.focus();
        void gotoDeclaration(view);
        return true;
      },
    }),
  ];
}
