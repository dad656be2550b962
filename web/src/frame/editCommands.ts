// Edit commands from the shell's own menu (`app_menu_action`) and the Edit menu, applied to the
// element that had focus before a menu took it.
import { listenForKeys } from "../components";
import { text } from "../i18n";
import { onAppMenuAction } from "../shell/api";
import { registerAction } from "../floor/actions";
import { reportFailure, showFailure } from "../floor/notifications";
// Not the keymap's api: that brings the editor's key layer, and the frame loads before any editor.
import { strokeOfEvent } from "../keymap/chords";
import { currentKeymap } from "../keymap/store";

/** @testOnly */
export const REPEAT_GUARD_MS = 400;

// Undo and redo that arrive right after the page handled the same shortcut itself are the same key
// press coming back through the native menu: they are dropped so one press never undoes twice.
/** @testOnly */
export class RepeatGuard {
  private last = new Map<string, number>();

  handledByPage(id: "undo" | "redo", now: number): void {
    this.last.set(id, now);
  }

  accept(id: string, now: number): boolean {
    if (id !== "undo" && id !== "redo") return true;
    const at = this.last.get(id);
    return at === undefined || now - at >= REPEAT_GUARD_MS;
  }
}

let remembered: Element | null = null;

function insideMenu(el: Element | null): boolean {
  return !!el?.closest?.('[role="menu"], [role="menubar"]');
}

// Remembers the focused element on every pointer press and focus change outside a menu.
function trackEditTarget(doc: Document = document): () => void {
  const note = () => {
    const el = doc.activeElement;
    if (el && el !== doc.body && !insideMenu(el)) remembered = el;
  };
  const onFocus = (e: FocusEvent) => {
    const el = e.target as Element | null;
    if (el && !insideMenu(el)) remembered = el;
  };
  doc.addEventListener("focusin", onFocus);
  doc.addEventListener("pointerdown", note, true);
  return () => {
    doc.removeEventListener("focusin", onFocus);
    doc.removeEventListener("pointerdown", note, true);
  };
}

function isTextField(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  return (
    el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLInputElement && /^(text|search|url|email|password|tel|number)?$/.test(el.type))
  );
}

// The clipboard's text; a refused read says so and answers nothing.
async function clipboardText(): Promise<string | null> {
  try {
    return (await navigator.clipboard?.readText?.()) ?? null;
  } catch (e) {
    reportFailure(text("menu.edit.clipboardUnreadable"), e);
    return null;
  }
}

async function pasteInto(field: HTMLInputElement | HTMLTextAreaElement): Promise<void> {
  const clip = await clipboardText();
  if (clip == null) return;
  field.focus();
  if (!document.execCommand("insertText", false, clip))
    field.setRangeText(clip, field.selectionStart ?? 0, field.selectionEnd ?? 0, "end");
}

// A code editor takes undo, redo, select all and paste itself (its own history, one step per command,
// and clipboard); that code comes with the editor, so it is loaded only once an editor is there.
const EDITOR_EDITS = new Set(["undo", "redo", "selectAll", "paste"]);

// An editor's tooltips (a change marker's buttons) are drawn outside it, in a box that names it.
function editorHostOf(el: Element | null): HTMLElement | null {
  const host = el?.closest?.(".cm-editor");
  if (host instanceof HTMLElement) return host;
  const box = el?.closest?.<HTMLElement>("[data-tooltips-of]")?.dataset.tooltipsOf;
  return box ? document.querySelector<HTMLElement>(`.cm-editor[data-tooltip-box="${CSS.escape(box)}"]`) : null;
}

// Applies an edit command to the remembered element (or the focused one).
export function applyEdit(id: string): void {
  const target = remembered?.isConnected ? remembered : document.activeElement;
  if (target instanceof HTMLElement) target.focus();
  const host = editorHostOf(target);
  if (host && EDITOR_EDITS.has(id)) {
    void import("./editorEdits").then(
      ({ applyToEditor }) => applyToEditor(host, id, clipboardText) || applyToPage(target, id),
      showFailure,
    );
    return;
  }
  applyToPage(target, id);
}

function applyToPage(target: Element | null, id: string): boolean {
  if (id === "paste" && isTextField(target)) {
    void pasteInto(target);
    return true;
  }
  const command = (
    { undo: "undo", redo: "redo", cut: "cut", copy: "copy", selectAll: "selectAll" } as Record<string, string>
  )[id];
  return command ? document.execCommand(command) : false;
}

// The undo and redo of text fields, whatever the keymap; chords with Alt are neither.
const FIELD_EDIT_KEYS: Record<string, "undo" | "redo"> = {
  "Ctrl+Z": "undo",
  "Meta+Z": "undo",
  "Ctrl+Shift+Z": "redo",
  "Meta+Shift+Z": "redo",
  "Ctrl+Y": "redo",
};

// Whether the page itself undoes or redoes on this key press: the keymap's chords of Undo and Redo,
// and the text fields' own.
function pageEditOf(e: KeyboardEvent): "undo" | "redo" | null {
  const stroke = strokeOfEvent(e);
  if (!stroke) return null;
  const action = currentKeymap.get().chords.get(stroke);
  if (action === "Undo") return "undo";
  if (action === "Redo") return "redo";
  return FIELD_EDIT_KEYS[stroke] ?? null;
}

// Edit commands from the shell's own menu go to the element that had focus before the menu. Answers
// the teardown.
export function followShellEditCommands(): () => void {
  const guard = new RepeatGuard();
  const offTrack = trackEditTarget();
  const onKey = (e: KeyboardEvent) => {
    const id = pageEditOf(e);
    if (id) guard.handledByPage(id, performance.now());
  };
  const offKey = listenForKeys(document, "keydown", onKey, true);
  const offActions = registerAction(
    (["cut", "copy", "paste", "selectAll"] as const).map((id) => ({
      id: `$${id[0].toUpperCase()}${id.slice(1)}`,
      title: text(`menu.edit.${id}`),
      run: () => applyEdit(id),
    })),
  );
  const off = onAppMenuAction((id) => {
    if (guard.accept(id, performance.now())) applyEdit(id);
  });
  return () => {
    offTrack();
    offActions();
    off();
    offKey();
  };
}
