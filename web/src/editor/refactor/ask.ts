// One question at a time per dialog: a new one answers the one before with its cancel value.
import type { Store } from "../../state";

export function ask<A, R extends { answer(value: A): void }>(
  store: Store<R | null>,
  fields: Omit<R, "answer">,
  cancelled: A,
): Promise<A> {
  store.get()?.answer(cancelled);
  return new Promise((resolve) => {
    const request = {
      ...fields,
      answer: (value: A) => {
        if (store.get() === request) store.set(null);
        resolve(value);
      },
    } as unknown as R;
    store.set(request);
  });
}
