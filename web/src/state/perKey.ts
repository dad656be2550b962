// A store that shows the value of one key at a time (the current thread's Find Usages tabs or
// terminal tabs): when the key changes, the shown value is put aside under the old key and the new
// key's value (or `empty`) is shown.
import type { Store } from "./store";

export function keepPerKey<T, K>(
  store: Pick<Store<T>, "get" | "set">,
  empty: T,
  key: () => K,
  onKeyChange: (listener: () => void) => () => void,
): () => void {
  const aside = new Map<K, T>();
  let shown = key();
  return onKeyChange(() => {
    const now = key();
    if (now === shown) return;
    aside.set(shown, store.get());
    shown = now;
    store.set(aside.get(now) ?? empty);
    aside.delete(now);
  });
}
