// An action that opens a view for typing (Commit…, a tool window a key opens for input) asks for the
// view's input by name; the input takes the focus once it is drawn, whether its view was shown
// already or comes with the action (a window shown, a script fetched). A click elsewhere first says
// the user went on, and the ask is dropped.
import { useEffect, type RefObject } from "react";
import { Store, useStore } from "../state";

const asked = new Store<{ input: string; seq: number } | null>(null);
let seq = 0;
let listening = false;

function dropAsk(): void {
  asked.set(null);
}

// With `leave`, the focus leaves where it is at once, so that no key typed before the input is drawn
// goes there (into a source file); a dialog, which gives the focus back where it was, asks without.
export function askInputFocus(input: string, { leave = false } = {}): void {
  if (!listening && typeof document !== "undefined") {
    listening = true;
    document.addEventListener("pointerdown", dropAsk, true);
  }
  if (leave && typeof document !== "undefined" && document.activeElement instanceof HTMLElement)
    document.activeElement.blur();
  asked.set({ input, seq: ++seq });
}

// The input named `input` takes an ask for it, now or when it is drawn.
export function useInputFocus(input: string, ref: RefObject<HTMLElement | null>): void {
  const ask = useStore(asked);
  useEffect(() => {
    if (ask?.input !== input || !ref.current) return;
    ref.current.focus();
    if (asked.get() === ask) asked.set(null);
  }, [ask, input, ref]);
}
