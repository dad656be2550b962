// The extension set an editor gets while Vim is on, in this order at the highest precedence: the
// IDE-handler filter, the Escape filter, the Vim keymap, the Vim-handler filter, the Tab rule and the
// mode publisher; plus Vim's look.
import { Prec, type Extension } from "@codemirror/state";
import { EditorView, runScopeHandlers, ViewPlugin } from "@codemirror/view";
import { getCM, vim, Vim, type CodeMirrorV } from "@replit/codemirror-vim";
import { invokeAction } from "../../floor/actions";
import { currentKeymap, strokeOfEvent } from "../../keymap/api";
import type { EditorContext } from "../service";
import { bindViewDocument } from "./apply";
import { handlerOf, isContested, vimHandlers, vimMode, type VimMode } from "./state";

function editorContext(view: EditorView, ctx: EditorContext) {
  return { editorFocus: true, hasEditor: true, editorReadOnly: ctx.readOnly || view.state.readOnly };
}

function contestedStroke(e: KeyboardEvent): string | null {
  if (e.isComposing) return null;
  const stroke = strokeOfEvent(e);
  return stroke && isContested(stroke) ? stroke : null;
}

function vimState(view: EditorView): CodeMirrorV["state"]["vim"] | null {
  return (getCM(view) as CodeMirrorV | null)?.state.vim ?? null;
}

const keydown = (run: (e: KeyboardEvent, view: EditorView) => boolean) =>
  ViewPlugin.define(() => ({}), { eventHandlers: { keydown: (e, view) => run(e, view) } });

// An "IDE" stroke runs the keymap's action when its condition holds here; else Vim gets it.
function ideFilter(ctx: EditorContext): Extension {
  return keydown((e, view) => {
    const stroke = contestedStroke(e);
    if (!stroke || handlerOf(vimHandlers.get(), stroke) !== "ide") return false;
    const id = currentKeymap.get().chords.get(stroke);
    if (!id || !invokeAction(id, { view, via: "keymap", context: editorContext(view, ctx) }).ran) return false;
    e.preventDefault();
    return true;
  });
}

// Plain Escape outside the visual modes goes to the editor's own Escape bindings (pop-ups, panels)
// before Vim sees it.
const escapeFilter = keydown((e, view) => {
  if (e.key !== "Escape" || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return false;
  if (vimState(view)?.visualMode) return false;
  if (!runScopeHandlers(view, e, "editor")) return false;
  e.preventDefault();
  return true;
});

// A "Vim" stroke that Vim left is still kept from the keymap.
const vimFilter = keydown((e) => {
  const stroke = contestedStroke(e);
  if (!stroke || handlerOf(vimHandlers.get(), stroke) !== "vim") return false;
  if (!currentKeymap.get().chords.has(stroke)) return false;
  e.preventDefault();
  return true;
});

// Tab outside insert mode is Vim's: without Shift it jumps forward as Ctrl+I does.
const tabRule = keydown((e, view) => {
  if (e.key !== "Tab" || e.ctrlKey || e.altKey || e.metaKey) return false;
  const state = vimState(view);
  if (!state || state.insertMode) return false;
  const cm = getCM(view);
  if (!e.shiftKey && cm) Vim.handleKey(cm, "<C-i>", "user");
  e.preventDefault();
  return true;
});

export function modeOf(mode: string | undefined, subMode?: string): VimMode {
  if (mode === "insert" || mode === "replace") return mode;
  if (mode === "visual")
    return subMode === "linewise" ? "visualLine" : subMode === "blockwise" ? "visualBlock" : "visual";
  return "normal";
}

function currentMode(view: EditorView): VimMode {
  const s = vimState(view);
  if (!s) return "normal";
  if (s.insertMode) return getCM(view)?.state.overwrite ? "replace" : "insert";
  if (s.visualMode) return s.visualLine ? "visualLine" : s.visualBlock ? "visualBlock" : "visual";
  return "normal";
}

function modePublisher(ctx: EditorContext): Extension {
  return ViewPlugin.define((view) => {
    const cm = getCM(view);
    const onMode = (e: { mode?: string; subMode?: string }) => {
      if (view.hasFocus) vimMode.set(modeOf(e.mode, e.subMode));
    };
    cm?.on("vim-mode-change", onMode);
    const unbind = bindViewDocument(view, { isDirty: () => ctx.isDirty(), readOnly: () => ctx.readOnly });
    return {
      update(u) {
        if (u.focusChanged && view.hasFocus) vimMode.set(currentMode(view));
      },
      destroy() {
        cm?.off("vim-mode-change", onMode);
        unbind();
      },
    };
  });
}

const look = EditorView.theme({
  ".cm-fat-cursor": {
    background: "color-mix(in srgb, var(--tk-editor-caret, currentColor) 60%, transparent)",
    color: "inherit",
  },
  "&:not(.cm-focused) .cm-fat-cursor": {
    background: "none",
    outline: "1px solid color-mix(in srgb, var(--tk-editor-caret, currentColor) 60%, transparent)",
  },
  ".cm-vim-panel": {
    fontFamily: "var(--cm-font-family)",
    backgroundColor: "var(--tk-editor-bg, var(--tk-background))",
    color: "var(--tk-editor-fg, var(--tk-foreground))",
    borderTop: "1px solid var(--tk-editor-gutter-border, var(--tk-border))",
  },
  ".cm-vim-panel input": { fontFamily: "inherit", color: "inherit" },
});

export function vimExtensions(ctx: EditorContext): Extension {
  return [
    Prec.highest([ideFilter(ctx), escapeFilter, vim({ status: false }), vimFilter, tabRule, modePublisher(ctx)]),
    look,
  ];
}
