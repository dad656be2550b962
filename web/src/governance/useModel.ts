// The model of a governance root as every view reads it: when the root is set, again when
// `governance_changed` names that root and when the window gets the focus back (once per 300 ms).
// Only the newest answer counts.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../ipc";
import { governanceModel, onGovernanceChanged, type GovernanceModel } from "./api";

interface ModelRead {
  model: GovernanceModel | null | undefined;
  error: string | null;
  reading: boolean;
  reload(): void;
}

const FOCUS_DEBOUNCE_MS = 300;

export function useModel(root: string | null): ModelRead {
  const [state, setState] = useState<{ model: GovernanceModel | null | undefined; error: string | null }>({
    model: undefined,
    error: null,
  });
  const [reading, setReading] = useState(false);
  const newest = useRef(0);
  const reload = useRef(() => {});
  reload.current = () => {
    if (!root) return;
    const mine = ++newest.current;
    setReading(true);
    governanceModel(root).then(
      (model) => {
        if (mine !== newest.current) return;
        setState({ model, error: null });
        setReading(false);
      },
      (e: unknown) => {
        if (mine !== newest.current) return;
        setState({ model: undefined, error: errorText(e) });
        setReading(false);
      },
    );
  };
  useEffect(() => {
    setState({ model: undefined, error: null });
    if (!root) return;
    reload.current();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onFocus = () => {
      clearTimeout(timer);
      timer = setTimeout(() => reload.current(), FOCUS_DEBOUNCE_MS);
    };
    window.addEventListener("focus", onFocus);
    const off = onGovernanceChanged((changed) => changed === root && reload.current());
    return () => {
      clearTimeout(timer);
      window.removeEventListener("focus", onFocus);
      off();
    };
  }, [root]);
  return { ...state, reading, reload: () => reload.current() };
}
