// A store's value once it has kept still for a while: a view that acts only when typing pauses is not
// drawn again at every keystroke.
import { useEffect, useState } from "react";
import type { Store } from "../state";
import { deadline } from "./deadline";

export function useSettledValue<T>(store: Store<T>, ms: number): T {
  const [held, setHeld] = useState(() => ({ store, value: store.get() }));
  useEffect(() => {
    const timer = deadline(() => setHeld({ store, value: store.get() }));
    setHeld((h) => (h.store === store ? h : { store, value: store.get() }));
    const off = store.subscribe(() => timer.ask(ms));
    return () => {
      off();
      timer.cancel();
    };
  }, [store, ms]);
  // Another store's value, until the effect holds this one's.
  return held.store === store ? held.value : store.get();
}
