// Which keys a terminal pane keeps for the shell and which stay with the workbench.

interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

type KeyOutcome =
  | { kind: "pass" }
  | { kind: "send"; data: string; viaCtrlOrEscape: boolean }
  | { kind: "copy" }
  | { kind: "paste" }
  | { kind: "clear" }
  | { kind: "close" }
  | { kind: "find" }
  | { kind: "clearSelection" };

const PASS: KeyOutcome = { kind: "pass" };
const send = (data: string, viaCtrlOrEscape = false): KeyOutcome => ({ kind: "send", data, viaCtrlOrEscape });

// The letter a Ctrl chord means: the typed key when it is a Latin letter, else the physical key's.
function letterOf(e: KeyLike): string | null {
  if (/^[a-zA-Z]$/.test(e.key)) return e.key.toUpperCase();
  const m = /^Key([A-Z])$/.exec(e.code);
  return m ? m[1] : null;
}

export function classifyKey(e: KeyLike, opts: { mac: boolean; hasSelection: boolean }): KeyOutcome {
  const { ctrlKey: ctrl, altKey: alt, metaKey: meta, shiftKey: shift } = e;
  if (meta && !ctrl && !alt) {
    if (!shift) {
      const k = e.key.toLowerCase();
      if (k === "c") return opts.hasSelection ? { kind: "copy" } : PASS;
      if (k === "v") return { kind: "paste" };
      if (k === "k") return { kind: "clear" };
      if (k === "w") return { kind: "close" };
      if (k === "f") return { kind: "find" };
    }
    if (e.key === "ArrowLeft") return send("\x01");
    if (e.key === "ArrowRight") return send("\x05");
    if (e.key === "Backspace") return send("\x15");
    return PASS;
  }
  if (alt && !ctrl && !meta && !shift) {
    if (e.key === "ArrowLeft") return send("\x1bb");
    if (e.key === "ArrowRight") return send("\x1bf");
    if (e.key === "Backspace") return send("\x17");
    return PASS;
  }
  if (ctrl && !meta && !alt) {
    const letter = letterOf(e);
    if (!opts.mac && !shift && letter === "C" && opts.hasSelection) return { kind: "copy" };
    if (shift && letter === "C") return opts.hasSelection ? { kind: "copy" } : PASS;
    if (shift && letter === "V") return { kind: "paste" };
    if (shift && letter === "T") return PASS;
    if (letter) return send(String.fromCharCode(letter.charCodeAt(0) - 64), true);
    if (e.code === "BracketLeft") return send("\x1b", true);
    if (e.code === "Backslash") return send("\x1c", true);
    if (e.code === "BracketRight") return send("\x1d", true);
    if (e.code === "Space") return send("\x00", true);
    return PASS;
  }
  if (e.key === "Escape" && !meta && !ctrl && !alt) {
    if (opts.hasSelection && !shift) return { kind: "clearSelection" };
    return send("\x1b", true);
  }
  return PASS;
}

// The workbench actions whose chords a pane never sends to the shell while they are registered.
export const WORKBENCH_ACTIONS: readonly string[] = [
  "toolwindow.terminal",
  "toolwindow.project",
  "toolwindow.run",
  "toolwindow.commit",
  "toolwindow.git",
  "toolwindow.hideActive",
  "toolwindow.hideAll",
  "toolwindow.maximize",
  "vcs.push",
  "file.settings",
  "terminal.new",
  "terminal.find",
  "terminal.clear",
  "terminal.closeSession",
  "terminal.splitRight",
  "terminal.splitDown",
];

// A Ctrl or Escape send is left to the workbench when overriding is off, or when the chord starts
// one of the listed actions' chords.
export function keepsForWorkbench(
  outcome: KeyOutcome,
  override: boolean,
  boundActionOf: () => string[],
  registered: (id: string) => boolean,
): boolean {
  if (outcome.kind !== "send" || !outcome.viaCtrlOrEscape) return false;
  if (!override) return true;
  return boundActionOf().some((id) => WORKBENCH_ACTIONS.includes(id) && registered(id));
}

// After an input-method commit the first data within 250 ms is taken and repeats of it dropped: the
// emulator may hand the committed text over more than once.
export class CompositionFilter {
  private since: number | null = null;
  private taken: string | null = null;

  commit(now: number): void {
    this.since = now;
    this.taken = null;
  }

  accept(data: string, now: number): boolean {
    if (this.since === null) return true;
    if (now - this.since > 250) {
      this.since = null;
      return true;
    }
    if (this.taken === null) {
      this.taken = data;
      return true;
    }
    return data !== this.taken;
  }
}
