// The window's own watchers of a key, held by one listener a target, event type and phase. Each
// listener the browser calls costs a key event an entry into script and a microtask checkpoint of
// its own, more than what most watchers do with a typed character; the handlers held by one run in
// the order they were added, as listeners of their own would.
type KeyHandler = (e: KeyboardEvent) => void;

interface Held {
  handlers: KeyHandler[];
  listener: (e: Event) => void;
}

const heldBy = new WeakMap<EventTarget, Map<string, Held>>();

function reportLater(error: unknown): void {
  if (typeof reportError === "function") reportError(error);
  else
    setTimeout(() => {
      throw error;
    });
}

// Adds `handler` for `type` on `target`, in the capture phase with `capture`. Answers its removal.
export function listenForKeys(
  target: EventTarget,
  type: "keydown" | "keyup",
  handler: KeyHandler,
  capture = false,
): () => void {
  let kinds = heldBy.get(target);
  if (!kinds) heldBy.set(target, (kinds = new Map()));
  const kind = `${type}:${capture}`;
  let held = kinds.get(kind);
  if (!held) {
    const handlers: KeyHandler[] = [];
    held = {
      handlers,
      listener: (e) => {
        // As with listeners of their own: one added while the event runs waits for the next event,
        // one removed before its turn does not run, and one that throws leaves the rest running.
        const now = handlers.slice();
        for (const h of now) {
          if (!handlers.includes(h)) continue;
          try {
            h(e as KeyboardEvent);
          } catch (error) {
            reportLater(error);
          }
        }
      },
    };
    kinds.set(kind, held);
    target.addEventListener(type, held.listener, capture);
  }
  const mine = held;
  // The same handler twice is held once, as the same listener added twice is.
  if (!mine.handlers.includes(handler)) mine.handlers.push(handler);
  return () => {
    const at = mine.handlers.indexOf(handler);
    if (at < 0) return;
    mine.handlers.splice(at, 1);
    if (mine.handlers.length > 0 || kinds.get(kind) !== mine) return;
    target.removeEventListener(type, mine.listener, capture);
    kinds.delete(kind);
  };
}
