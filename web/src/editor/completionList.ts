// The completion list scrolls its selected option into view in the view's measure phase, not at the
// key. CodeMirror's list reads the option's place right after it marks it, in the update: the page is
// laid out there only for that read (a forced layout, at every key while the list is open), and again
// at the view's own measure. Read with the view's other reads, the layout is the one the view does
// anyway; the scroll is written before the frame is drawn, so the list shown is the same. A list just
// drawn with its first option selected is at its top: nothing to read there.
import type { Extension } from "@codemirror/state";
import { EditorView, getTooltip, showTooltip, ViewPlugin, type TooltipView } from "@codemirror/view";

// The parts of CodeMirror's list this relies on (its own names).
interface ListView extends TooltipView {
  list: HTMLElement;
  info: HTMLElement | null;
  view: EditorView;
  placeInfoReq: Parameters<EditorView["requestMeasure"]>[0];
  range: { from: number; to: number };
  showOptions(options: unknown, id: string): void;
  updateSelectedOption(selected: number): HTMLElement | null;
}

const LIST_CLASS = "cm-tooltip-autocomplete";
const fresh = new WeakSet<ListView>();
const scrollKeys = new WeakMap<ListView, object>();
let patched = false;

// How far the list scrolls to show its selected option whole, as CodeMirror's own scroll computes it.
function scrollToShow(list: DOMRect, option: DOMRect, scaleY: number): number {
  if (option.top < list.top) return -(list.top - option.top) / scaleY;
  if (option.bottom > list.bottom) return (option.bottom - list.bottom) / scaleY;
  return 0;
}

function scrollInMeasure(t: ListView): void {
  let key = scrollKeys.get(t);
  if (!key) scrollKeys.set(t, (key = {}));
  t.view.requestMeasure({
    key,
    read: () => {
      const list = t.list;
      const option = list.querySelector<HTMLElement>("[aria-selected]");
      if (!option || !list.isConnected) return null;
      const box = list.getBoundingClientRect();
      const by = scrollToShow(box, option.getBoundingClientRect(), box.height / list.offsetHeight || 1);
      return by ? { list, by } : null;
    },
    write: (m) => {
      if (!m || m.list !== t.list) return;
      m.list.scrollTop += m.by;
      // The details beside the option were placed by reads before the scroll.
      if (t.info) t.view.requestMeasure(t.placeInfoReq);
    },
  });
}

function firstOption(list: HTMLElement): Element | null {
  for (let e = list.firstElementChild; e; e = e.nextElementSibling) if (e.nodeName === "LI" && e.id) return e;
  return null;
}

// CodeMirror's marking of the selected option (as it has it), with its scroll taken out of the update.
function markSelected(this: ListView, selected: number): HTMLElement | null {
  const drawn = fresh.delete(this);
  let set: HTMLElement | null = null;
  let i = this.range.from;
  for (let opt = this.list.firstChild as HTMLElement | null; opt; opt = opt.nextSibling as HTMLElement | null, i++) {
    if (opt.nodeName !== "LI" || !opt.id) {
      i--; // a section's header
    } else if (i === selected) {
      if (!opt.hasAttribute("aria-selected")) {
        opt.setAttribute("aria-selected", "true");
        set = opt;
      }
    } else if (opt.hasAttribute("aria-selected")) {
      opt.removeAttribute("aria-selected");
      opt.removeAttribute("aria-describedby");
    }
  }
  if (set && !(drawn && firstOption(this.list) === set)) scrollInMeasure(this);
  return set;
}

function patch(proto: ListView): void {
  patched = true;
  const showOptions = proto.showOptions;
  proto.showOptions = function (this: ListView, options, id) {
    showOptions.call(this, options, id);
    fresh.add(this);
  };
  proto.updateSelectedOption = markSelected;
}

function listOf(view: EditorView): ListView | null {
  for (const t of view.state.facet(showTooltip)) {
    const v = t && getTooltip(view, t);
    if (v?.dom.classList.contains(LIST_CLASS)) return v as ListView;
  }
  return null;
}

export function completionListScroll(): Extension {
  return ViewPlugin.define((view) => ({
    update(u) {
      if (patched || !u.state.facet(showTooltip).length) return;
      const list = listOf(view);
      if (!list) return;
      patch(Object.getPrototypeOf(list) as ListView);
    },
  }));
}
