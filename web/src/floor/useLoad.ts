// The one way a view loads what it shows: the data, the failure's text, whether a read is under way,
// and reload. Only the newest read may answer: one that was overtaken (reload, changed deps, the view
// gone) is dropped, so a slow stale answer never overwrites a newer one.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { errorText } from "../ipc";

/** @testOnly */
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
export function useLoad<T>(load: (signal: AbortSignal) => Promise<T>, deps: DependencyList): Loaded<T> {
  const [state, setState] = useState<LoadState<T>>({ data: undefined, error: null, loading: true });
  const reload = useRead(
    (signal) => {
      setState((s) => (s.loading ? s : { ...s, loading: true }));
      return load(signal);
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
//
// A read is overtaken by a reload, changed deps or the view gone. Still on its way, its signal is
// aborted: work it started (a back-end request, a timer) is cancelled. Once answered, the release
// `answered` returned runs: what the answer mounted or holds is let go.
export function useRead<T>(
  load: (signal: AbortSignal) => Promise<T> | null,
  answered: (data: T) => void | (() => void),
  failed: (e: unknown) => void,
  deps: DependencyList,
): () => void {
  const latest = useRef({ load, answered, failed });
  latest.current = { load, answered, failed };
  const newest = useRef(0);
  const current = useRef<Read | null>(null);

  const overtake = useCallback(() => {
    newest.current++;
    const read = current.current;
    current.current = null;
    if (!read) return;
    if (!read.settled) read.abort.abort();
    read.release?.();
  }, []);

  const reload = useCallback(() => {
    overtake();
    const mine = newest.current;
    const read: Read = { abort: new AbortController(), settled: false, release: null };
    current.current = read;
    let answer: Promise<T> | null;
    try {
      answer = latest.current.load(read.abort.signal);
    } catch (e) {
      answer = Promise.reject(e);
    }
    if (!answer) read.settled = true;
    answer?.then(
      (data) => {
        if (mine !== newest.current) return;
        read.settled = true;
        const release = latest.current.answered(data);
        if (typeof release === "function") read.release = release;
      },
      (e: unknown) => {
        if (mine !== newest.current) return;
        read.settled = true;
        latest.current.failed(e);
      },
    );
  }, [overtake]);

  useEffect(() => {
    reload();
    // Changed deps or an unmounted view: what is still on its way is stale.
    return overtake;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's deps say when to read again; reload is stable
  }, deps);

  return reload;
}

interface Read {
  abort: AbortController;
  settled: boolean;
  // What the answer holds, let go when the read is overtaken.
  release: (() => void) | null;
}

// A pause before a read, for views that ask again once typing settles: never ends once the read is
// overtaken, so nothing is asked for a stale text.
export function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((done) => {
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", () => clearTimeout(timer), { once: true });
  });
}
