// The one way a view loads what it shows: the data, the failure's text, whether a read is under way,
// and reload. Only the newest read may answer: one that was overtaken (reload, changed deps, the view
// gone) is dropped, so a slow stale answer never overwrites a newer one.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { errorText } from "../ipc";

export interface Loaded<T> {
  // The last answer; kept while a newer read runs, and after a newer read failed.
  data: T | undefined;
  // The newest read's failure, as the user reads it; null once a read answers.
  error: string | null;
  loading: boolean;
  reload: () => void;
}

interface LoadState<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
}

// Reads with `load` when the view mounts and whenever `deps` change.
export function useLoad<T>(load: () => Promise<T>, deps: DependencyList): Loaded<T> {
  const [state, setState] = useState<LoadState<T>>({ data: undefined, error: null, loading: true });
  const reload = useRead(
    () => {
      setState((s) => (s.loading ? s : { ...s, loading: true }));
      return load();
    },
    (data) => setState({ data, error: null, loading: false }),
    (e) => setState((s) => ({ data: s.data, error: errorText(e), loading: false })),
    deps,
  );
  return { ...state, reload };
}

// The same newest-read rule for a view that keeps what a read answers in state of its own (a
// choice preselected from it, a list merged into another): `load` runs when the view mounts and
// whenever `deps` change (null: nothing to read now), and only the newest read's answer or failure
// reaches `answered` or `failed`. The callbacks of the latest render are the ones called. Returns
// the reload, for events that make the view read again.
export function useRead<T>(
  load: () => Promise<T> | null,
  answered: (data: T) => void,
  failed: (e: unknown) => void,
  deps: DependencyList,
): () => void {
  const latest = useRef({ load, answered, failed });
  latest.current = { load, answered, failed };
  const newest = useRef(0);

  const reload = useCallback(() => {
    const mine = ++newest.current;
    let answer: Promise<T> | null;
    try {
      answer = latest.current.load();
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer?.then(
      (data) => {
        if (mine === newest.current) latest.current.answered(data);
      },
      (e: unknown) => {
        if (mine === newest.current) latest.current.failed(e);
      },
    );
  }, []);

  useEffect(() => {
    reload();
    // Changed deps or an unmounted view: what is still on its way is stale.
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a read counter, not an element: its newest value is stepped
      newest.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's deps say when to read again; reload is stable
  }, deps);

  return reload;
}
