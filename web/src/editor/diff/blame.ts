// Inline blame (Git › Annotate): the annotation gutter of the diff view in an open document, read
// for the text as it stands and read again a moment after it changes.
import { Compartment, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { notifyWindow } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { vcsBlame } from "../../vcs/diff/api";
import { annotate, blameFormat, type LineAnnotation } from "../../vcs/diff/blame";
import { annotationGutter } from "../../vcs/diff/blameGutter";
import type { EditorContext } from "../service";

const gutterSlot = new Compartment();
export const BLAME_RELOAD_MS = 500;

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

  changed(): void {
    if (!this.on) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.load(), BLAME_RELOAD_MS);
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
      return {
        update: (u) => {
          if (u.docChanged) b.changed();
        },
        destroy: () => {
          views.delete(view);
          b.destroy();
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

export function blameShown(view: EditorView): boolean {
  return views.get(view)?.on ?? false;
}
