// The gutters beside the text, watched for a change of width (line numbers gaining a digit, a marker
// gutter shown): what moves the text's left edge with nothing in a view update to tell it apart from
// the text widening as a long line is typed, which changes the view's geometry at every key.
import type { EditorView, ViewUpdate } from "@codemirror/view";

export class GutterWatch {
  private readonly observer: ResizeObserver | null;
  private watched: Element[] = [];
  private widths = new WeakMap<Element, number>();

  constructor(
    private readonly view: EditorView,
    private readonly changed: () => void,
  ) {
    this.observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => {
            let moved = false;
            for (const e of entries) {
              const width = e.contentRect.width;
              if (this.widths.get(e.target) !== width) moved = true;
              this.widths.set(e.target, width);
            }
            if (moved) this.changed();
          });
    this.follow();
  }

  // Whether the update may have moved the text's left edge as far as the watch can tell: gutters
  // added or taken away (by a new configuration, or drawn after the watch began) are watched from
  // then on.
  moved(u: ViewUpdate): boolean {
    if (!this.observer) return u.geometryChanged;
    return this.follow() || u.transactions.some((tr) => tr.reconfigured);
  }

  private follow(): boolean {
    const now = [...this.view.scrollDOM.children].filter((e) => e.classList.contains("cm-gutters"));
    if (now.length === this.watched.length && now.every((e, i) => e === this.watched[i])) return false;
    for (const e of this.watched) this.observer?.unobserve(e);
    this.watched = now;
    for (const e of now) this.observer?.observe(e);
    return true;
  }

  destroy(): void {
    this.observer?.disconnect();
  }
}
