// Git › Annotate: the annotation gutter of the diff view in an open document, read for the text as
// it stands and read again a moment after it changes or the head moves. And, with the setting, the
// inline blame of the caret's line at its end.
import { Compartment, StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { notifyWindow } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { vcsBlame } from "../../vcs/diff/api";
import {
  annotate,
  blameFormat,
  inlineBlameText,
  isUncommitted,
  type BlameLine,
  type LineAnnotation,
} from "../../vcs/diff/blame";
import { revealCommit } from "../../vcs/log/logStore";
import { vcsSettings } from "../../vcs/settings/store";
import { vcsState } from "../../vcs/state";
import { annotationGutter } from "../../vcs/diff/blameGutter";
import type { EditorContext } from "../service";
import { deadline } from "../deadline";

const gutterSlot = new Compartment();
const BLAME_RELOAD_MS = 800;
// After the head commit changed.
const BLAME_HEAD_MS = 100;

class InlineBlame {
  on = false;
  private read = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    readonly view: EditorView,
    readonly ctx: EditorContext,
  ) {}

  toggle(): void {
    if (this.on) this.close();
    else {
      this.on = true;
      void this.load();
    }
  }

  close(): void {
    this.on = false;
    this.read++;
    if (this.timer) clearTimeout(this.timer);
    this.show(null);
  }

  changed(delayMs = BLAME_RELOAD_MS): void {
    if (!this.on) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.load(), delayMs);
  }

  private show(notes: LineAnnotation[] | null): void {
    this.view.dispatch({ effects: gutterSlot.reconfigure(notes ? annotationGutter(notes) : []) });
  }

  private async load(): Promise<void> {
    const mine = ++this.read;
    try {
      const lines = await vcsBlame(this.ctx.path, { text: this.view.state.doc.toString() });
      if (mine === this.read && this.on) this.show(annotate(lines, blameFormat()));
    } catch (e) {
      if (mine !== this.read) return;
      this.close();
      notifyWindow({ level: "error", title: text("vcs.blame.cannotAnnotate"), body: errorText(e) });
    }
  }

  destroy(): void {
    this.read++;
    if (this.timer) clearTimeout(this.timer);
  }
}

const views = new WeakMap<EditorView, InlineBlame>();

export function inlineBlame(ctx: EditorContext): Extension {
  return [
    gutterSlot.of([]),
    ViewPlugin.define((view) => {
      const b = new InlineBlame(view, ctx);
      views.set(view, b);
      const heads = () => JSON.stringify(vcsState.get().heads);
      let seen = heads();
      const stopHeads = vcsState.subscribe(() => {
        const now = heads();
        if (now === seen) return;
        seen = now;
        b.changed(BLAME_HEAD_MS);
      });
      return {
        update: (u) => {
          if (u.docChanged) b.changed();
        },
        destroy: () => {
          stopHeads();
          views.delete(view);
          b.destroy();
        },
      };
    }),
    caretBlame(ctx),
  ];
}

// ---- the inline blame of the caret's line ----

const CARET_BLAME_MS = 300;
// Longer documents get none.
const CARET_BLAME_LIMIT = 8_000_000;

class CaretBlameWidget extends WidgetType {
  constructor(
    readonly line: BlameLine,
    readonly label: string,
    readonly repo: string | null,
  ) {
    super();
  }

  eq(other: CaretBlameWidget): boolean {
    return other.label === this.label && other.line.commit === this.line.commit;
  }

  toDOM(): HTMLElement {
    const el = document.createElement("span");
    el.className = "tk-inline-blame";
    el.textContent = this.label;
    const l = this.line;
    if (!isUncommitted(l.commit)) {
      // The page's tooltip, sized by the inline blame's own tokens.
      el.dataset.tooltipKind = "inline-blame";
      el.dataset.tooltip = text("vcs.blame.inlineTitle", {
        author: l.author,
        date: new Date(l.timeMs).toLocaleString(undefined, { hour12: false }),
        commit: l.commit,
        summary: l.summary,
      });
      el.tabIndex = 0;
      el.setAttribute("role", "button");
      const reveal = () => void revealCommit(this.repo, l.commit);
      el.addEventListener("mousedown", (e) => {
        e.preventDefault();
        reveal();
      });
      el.addEventListener("keydown", (e) => {
        if (e.key === "Enter") reveal();
      });
    }
    return el;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

const setCaretBlame = StateEffect.define<{ at: number; widget: CaretBlameWidget } | null>();

const caretBlameField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    let next = tr.docChanged ? Decoration.none : deco;
    for (const e of tr.effects)
      if (e.is(setCaretBlame))
        next = e.value
          ? Decoration.set([Decoration.widget({ widget: e.value.widget, side: 1 }).range(e.value.at)])
          : Decoration.none;
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const norm = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");

function caretBlame(ctx: EditorContext): Extension {
  return [
    caretBlameField,
    ViewPlugin.define((view) => {
      let cache: BlameLine[] | null = null;
      let read = 0;
      let lastState = vcsState.get().version;
      const clear = () => {
        if (view.state.field(caretBlameField).size > 0) view.dispatch({ effects: setCaretBlame.of(null) });
      };
      // The file as the version-control state sees it: inside a repository, neither untracked nor
      // ignored.
      const repoOf = (): string | null => {
        const path = `${norm(ctx.root)}/${ctx.path}`;
        const s = vcsState.get();
        const record = s.byPath[path];
        if (record && (record.unstaged === "untracked" || record.unstaged === "ignored")) return null;
        return s.roots.map(norm).find((r) => path.startsWith(`${r}/`)) ?? null;
      };
      const show = async () => {
        const mine = ++read;
        const state = view.state;
        const sel = state.selection.main;
        const line = state.doc.lineAt(sel.head);
        const repo = repoOf();
        if (
          !vcsSettings.get()["git.inlineBlame"] ||
          ctx.virtual ||
          !repo ||
          state.doc.length > CARET_BLAME_LIMIT ||
          state.doc.lineAt(sel.anchor).number !== line.number
        )
          return clear();
        try {
          cache ??= await vcsBlame(ctx.path, { text: state.doc.toString() });
        } catch {
          return clear();
        }
        // Other parts of the editor dispatch meanwhile (an edited line's change marks, spelling): only
        // another text or caret, which schedules a read of its own, makes this one moot.
        if (mine !== read || view.state.doc !== state.doc || !view.state.selection.eq(state.selection)) return;
        const blamed = cache[line.number - 1];
        if (!blamed) return clear();
        view.dispatch({
          effects: setCaretBlame.of({
            at: line.to,
            widget: new CaretBlameWidget(blamed, inlineBlameText(blamed, Date.now()), repo),
          }),
        });
      };
      const timer = deadline(() => void show());
      const schedule = () => timer.ask(CARET_BLAME_MS);
      const stopState = vcsState.subscribe(() => {
        const v = vcsState.get().version;
        if (v === lastState) return;
        lastState = v;
        cache = null;
        schedule();
      });
      const stopSettings = vcsSettings.subscribe(schedule);
      schedule();
      return {
        update: (u) => {
          if (u.docChanged) {
            cache = null;
            read++;
          }
          if (u.docChanged || u.selectionSet) schedule();
        },
        destroy: () => {
          read++;
          timer.cancel();
          stopState();
          stopSettings();
        },
      };
    }),
  ];
}

// Turns the annotations of a view on or off; false for a view without them.
export function toggleBlame(view: EditorView): boolean {
  const b = views.get(view);
  if (!b) return false;
  b.toggle();
  return true;
}
