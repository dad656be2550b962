// The clipboard history's list box under the caret ("Choose Content to Paste"): Arrow Up and Arrow
// Down move round it, Enter or a click pastes, Escape closes, and any edit or caret move closes it.
import { Prec, StateEffect, StateField, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, type Tooltip } from "@codemirror/view";
import { text } from "../../i18n";

interface ListState {
  entries: readonly string[];
  active: number;
  pos: number;
}

const open = StateEffect.define<ListState>();
const move = StateEffect.define<number>();
const close = StateEffect.define<null>();

// The first non-blank line trimmed (at most 80 characters), and "{count} lines" for more than one
// line (a final line break does not count).
function clipboardRow(entry: string): { label: string; lines: string | null } {
  const lines = entry.replace(/\r?\n$/, "").split(/\r?\n/);
  const first = (lines.find((l) => l.trim()) ?? "").trim();
  const label = first.length > 80 ? `${first.slice(0, 79)}…` : first || text("editor.clipboard.whitespace");
  return { label, lines: lines.length > 1 ? text("editor.clipboard.lines", { count: lines.length }) : null };
}

const listField = StateField.define<ListState | null>({
  create: () => null,
  update(list, tr) {
    for (const e of tr.effects) {
      if (e.is(open)) return e.value;
      if (e.is(close)) return null;
      if (e.is(move) && list) return { ...list, active: e.value };
    }
    return list && (tr.docChanged || tr.selection) ? null : list;
  },
  provide: (f) => showTooltip.from(f, (list) => (list ? tooltipOf(list) : null)),
});

let pasteEntry: (view: EditorView, entry: string) => void = () => undefined;

function tooltipOf(list: ListState): Tooltip {
  return {
    pos: list.pos,
    above: false,
    create: (view) => {
      const dom = document.createElement("div");
      dom.className = "cm-tk-clipboardList";
      dom.setAttribute("role", "listbox");
      dom.setAttribute("aria-label", text("editor.clipboard.title"));
      list.entries.forEach((entry, i) => {
        const row = clipboardRow(entry);
        const option = document.createElement("div");
        option.setAttribute("role", "option");
        option.id = `cm-tk-clipboard-${i}`;
        const label = document.createElement("span");
        label.textContent = row.label;
        option.append(label);
        if (row.lines) {
          const count = document.createElement("span");
          count.className = "cm-tk-clipboardList-lines";
          count.textContent = row.lines;
          option.append(count);
        }
        // Down on the row, so the editor keeps its focus and its caret.
        option.addEventListener("mousedown", (e) => {
          e.preventDefault();
          choose(view, i);
        });
        dom.append(option);
      });
      const mark = (state: ListState | null) => {
        dom.querySelectorAll('[role="option"]').forEach((o, i) => {
          const on = i === state?.active;
          o.setAttribute("aria-selected", String(on));
          o.classList.toggle("cm-tk-clipboardList-active", on);
          if (on) (o as HTMLElement).scrollIntoView?.({ block: "nearest" });
        });
        if (state) dom.setAttribute("aria-activedescendant", `cm-tk-clipboard-${state.active}`);
      };
      mark(list);
      return { dom, update: (u) => mark(u.state.field(listField, false) ?? null) };
    },
  };
}

function choose(view: EditorView, index: number): void {
  const list = view.state.field(listField, false);
  if (!list) return;
  view.dispatch({ effects: close.of(null) });
  pasteEntry(view, list.entries[index]);
}

const step = (by: number) => (view: EditorView) => {
  const list = view.state.field(listField, false);
  if (!list) return false;
  const n = list.entries.length;
  view.dispatch({ effects: move.of((list.active + by + n) % n) });
  return true;
};

export function openClipboardList(view: EditorView, entries: readonly string[]): void {
  view.dispatch({ effects: open.of({ entries, active: 0, pos: view.state.selection.main.head }) });
  view.focus();
}

// `paste` writes the chosen text to the clipboard and puts it in place of the selection.
export function clipboardList(paste: (view: EditorView, entry: string) => void): Extension {
  pasteEntry = paste;
  return [
    listField,
    Prec.highest(
      keymap.of([
        { key: "ArrowUp", run: step(-1) },
        { key: "ArrowDown", run: step(1) },
        {
          key: "Enter",
          run: (view) => {
            const list = view.state.field(listField, false);
            if (!list) return false;
            choose(view, list.active);
            return true;
          },
        },
        {
          key: "Escape",
          run: (view) => {
            if (!view.state.field(listField, false)) return false;
            view.dispatch({ effects: close.of(null) });
            return true;
          },
        },
      ]),
    ),
  ];
}
