// The list views' loader, the language of the page and the text of a failure.
import { useCallback, useEffect, useRef, useState } from "react";
import { EN_US, setLanguage, text } from "../../src/i18n";
import { errorText, isAppError } from "../../src/ipc/errors";
import { onEvent, onReconnect, type StreamEvent } from "./api";
import { languageGet, languageLoad } from "./commands";

interface Loaded<T> {
  data?: T;
  error?: unknown;
  reload: () => void;
}

// Calls `load` when shown, on each of `events` and on each reconnection; only the newest call's
// answer is applied, and a failure keeps the data already shown.
export function useLoader<T>(load: () => Promise<T>, events: readonly StreamEvent[]): Loaded<T> {
  const [state, setState] = useState<{ data?: T; error?: unknown }>({});
  const seq = useRef(0);
  const latest = useRef(load);
  latest.current = load;
  const reload = useCallback(() => {
    const mine = ++seq.current;
    latest.current().then(
      (data) => mine === seq.current && setState({ data }),
      (error) => mine === seq.current && setState((s) => ({ data: s.data, error })),
    );
  }, []);
  const names = events.join(" ");
  useEffect(() => {
    reload();
    const offs = [
      ...(names ? names.split(" ") : []).map((n) => onEvent(n as StreamEvent, reload)),
      onReconnect(reload),
    ];
    return () => offs.forEach((off) => off());
  }, [reload, names]);
  return { ...state, reload };
}

const PAGE_TEXTS: Record<string, string> = {
  mobileUnauthorized: "mobile.error.unauthorized",
  mobileLocked: "mobile.error.locked",
  mobileNotAllowed: "mobile.error.notAllowed",
  mobilePairingInvalid: "mobile.pair.invalid",
  mobileUnreachable: "mobile.error.unreachable",
  mobileHttp: "mobile.error.http",
};

export function failureText(error: unknown): string {
  if (isAppError(error) && PAGE_TEXTS[error.kind]) return text(PAGE_TEXTS[error.kind], error.data);
  return errorText(error);
}

// The desktop's UI language, or the built-in catalog when it has none or cannot be read.
export async function loadLanguage(): Promise<void> {
  try {
    const { id } = (await languageGet()) ?? {};
    if (!id || id === EN_US) return setLanguage(EN_US);
    const pack = await languageLoad(id);
    setLanguage(id, pack?.strings ?? null);
  } catch {
    setLanguage(EN_US);
  }
}
