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
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const newest = useRef(0);

  const reload = useCallback(() => {
    const mine = ++newest.current;
    setState((s) => (s.loading ? s : { ...s, loading: true }));
    let answer: Promise<T>;
    try {
      answer = latestLoad.current();
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(
      (data) => {
        if (mine === newest.current) setState({ data, error: null, loading: false });
      },
      (e: unknown) => {
        if (mine === newest.current) setState((s) => ({ data: s.data, error: errorText(e), loading: false }));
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

  return { ...state, reload };
}
