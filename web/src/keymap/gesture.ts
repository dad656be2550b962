// The doubled-modifier gesture: press and release a modifier, press it again within the window and,
// holding it, press a key ("Ctrl Ctrl+ArrowUp").
import { modifierOfKey, type HeldModifiers, type Modifier } from "./chords";

const DOUBLE_MODIFIER_MS = 300;

type State =
  | { step: 0 }
  | { step: 1; mod: Modifier; at: number }
  | { step: 2; mod: Modifier; at: number }
  | { step: 3; mod: Modifier };

function heldOthers(e: HeldModifiers, mod: Modifier): boolean {
  return (
    (mod !== "Ctrl" && e.ctrlKey) ||
    (mod !== "Alt" && e.altKey) ||
    (mod !== "Meta" && e.metaKey) ||
    (mod !== "Shift" && e.shiftKey)
  );
}

export class DoubleModifier {
  private state: State = { step: 0 };

  reset(): void {
    this.state = { step: 0 };
  }

  // A modifier key went down; answers whether it was one.
  down(e: HeldModifiers & { key: string; repeat?: boolean }, now: number): boolean {
    const mod = modifierOfKey(e.key);
    if (!mod) return false;
    const s = this.state;
    if (e.repeat || heldOthers(e, mod)) this.state = { step: 0 };
    else if (s.step === 2 && s.mod === mod && now - s.at <= DOUBLE_MODIFIER_MS) this.state = { step: 3, mod };
    else this.state = { step: 1, mod, at: now };
    return true;
  }

  up(e: { key: string }, now: number): boolean {
    const mod = modifierOfKey(e.key);
    if (!mod) return false;
    const s = this.state;
    if (s.step === 1 && s.mod === mod && now - s.at <= DOUBLE_MODIFIER_MS) this.state = { step: 2, mod, at: now };
    else this.state = { step: 0 };
    return true;
  }

  // The doubled chord a key press makes while the gesture holds, else null.
  chord(stroke: string, e: HeldModifiers): string | null {
    const s = this.state;
    if (s.step !== 3 || heldOthers(e, s.mod) || !stroke.startsWith(`${s.mod}+`)) return null;
    return `${s.mod} ${stroke}`;
  }
}
