// What a key layer does with one stroke: it completes a bound chord, it is the start of one and waits
// for the next, or it is none of the keymap's and passes on.
import type { ResolvedKeymap } from "./resolve";

export type StrokeOutcome = { kind: "bound"; chord: string; action: string } | { kind: "prefix" } | { kind: "none" };

export class PendingStrokes {
  private pending: string[] = [];

  clear(): void {
    this.pending = [];
  }

  get waiting(): boolean {
    return this.pending.length > 0;
  }

  // The pending strokes are cleared either way, and set again when the sequence is a prefix.
  press(stroke: string, keymap: ResolvedKeymap): StrokeOutcome {
    const chord = [...this.pending, stroke].join(" ");
    this.pending = [];
    const action = keymap.chords.get(chord);
    if (action) return { kind: "bound", chord, action };
    if (keymap.prefixes.has(chord)) {
      this.pending = chord.split(" ");
      return { kind: "prefix" };
    }
    return { kind: "none" };
  }
}
