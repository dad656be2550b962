// The phone page's side of the phone server: the stored credential, the two signals, health, pairing
// and command calls, and the event stream. Nothing else in the page talks HTTP.
import { type AppError, isAppError, logFailure } from "../../src/ipc/errors";

/** @testOnly */
export const CREDENTIAL_KEY = "twm_cred";

/** @testOnly */
export type Signal = "unauthorized" | "unreachable";

// The page's own error kinds for failures of the transport.
type PageErrorKind =
  | "mobileUnauthorized"
  | "mobileLocked"
  | "mobileNotAllowed"
  | "mobilePairingInvalid"
  | "mobileUnreachable"
  | "mobileHttp";

/** @testOnly */
export function pageError(kind: PageErrorKind, status?: number): AppError {
  return {
    kind,
    message: status === undefined ? kind : `${kind} ${status}`,
    leftBehind: [],
    ...(status === undefined ? {} : { data: { status } }),
  };
}

const signalListeners = new Set<(signal: Signal) => void>();

export function onSignal(listener: (signal: Signal) => void): () => void {
  signalListeners.add(listener);
  return () => signalListeners.delete(listener);
}

function raise(signal: Signal): void {
  for (const l of [...signalListeners]) l(signal);
}

export function storedCredential(): string | null {
  try {
    const value = localStorage.getItem(CREDENTIAL_KEY);
    return value ? value : null;
  } catch {
    return null;
  }
}

// Forgets this device's credential: local storage, the cookie the event stream sends, the stream.
export function forgetCredential(): void {
  try {
    localStorage.removeItem(CREDENTIAL_KEY);
  } catch (error) {
    // Storage refused: nothing was kept there either.
    logFailure("the credential could not be removed from storage", error);
  }
  document.cookie = `${CREDENTIAL_KEY}=; Max-Age=0; Path=/api`;
  closeStream();
}

// What a failed pair or invoke answer means, in the mapping's order.
interface Failure {
  error: AppError;
  forget?: boolean;
  warn?: boolean;
}

/** @testOnly */
export function failureOf(status: number, body: unknown): Failure {
  if (status === 401) return { error: pageError("mobileUnauthorized"), forget: true };
  if (status === 429) return { error: pageError("mobileLocked") };
  if (status === 403) return { error: pageError("mobileNotAllowed"), warn: true };
  if (status === 422 && isAppError(body)) return { error: body };
  return { error: pageError("mobileHttp", status) };
}

async function bodyOf(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}

async function failed(response: Response): Promise<never> {
  const failure = failureOf(response.status, await bodyOf(response));
  if (failure.forget) {
    forgetCredential();
    raise("unauthorized");
  }
  if (failure.warn) console.warn(`[mobile] ${response.status} mobileNotAllowed`);
  throw failure.error;
}

async function send(path: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(path, init);
  } catch {
    raise("unreachable");
    throw pageError("mobileUnreachable");
  }
}

export async function health(): Promise<boolean> {
  try {
    const response = await fetch("/api/health", { cache: "no-store" });
    return response.ok;
  } catch {
    return false;
  }
}

// Pairs with the code of the pairing address; the credential is kept for the next visits.
export async function pair(code: string, name: string): Promise<void> {
  const response = await send("/api/pair", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ code, name }),
  });
  if (response.status === 410) throw pageError("mobilePairingInvalid");
  if (response.status !== 200) return failed(response);
  const body = await bodyOf(response);
  const credential = (body as { credential?: unknown } | undefined)?.credential;
  if (typeof credential !== "string" || credential === "") throw pageError("mobileHttp", 200);
  localStorage.setItem(CREDENTIAL_KEY, credential);
}

// Runs one of the server's allow-listed commands.
export async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const credential = storedCredential();
  if (!credential) {
    raise("unauthorized");
    throw pageError("mobileUnauthorized");
  }
  const response = await send(`/api/invoke/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${credential}` },
    body: JSON.stringify(args),
  });
  if (response.status !== 200) return failed(response);
  return (await bodyOf(response)) as T;
}

// The event stream, open while someone listens.
const STREAM_EVENTS = [
  "tasks_changed",
  "catalog_changed",
  "governance_changed",
  "run_exit",
  "questions_changed",
  "mobile_access_changed",
] as const;
export type StreamEvent = (typeof STREAM_EVENTS)[number];

const MAX_DELAY_S = 30;

/** @testOnly */
export function nextDelay(seconds: number): number {
  return Math.min(seconds * 2, MAX_DELAY_S);
}

const eventListeners = new Map<StreamEvent, Set<(data: unknown) => void>>();
const reconnectListeners = new Set<() => void>();
let source: EventSource | null = null;
let retry: ReturnType<typeof setTimeout> | null = null;
let delay = 1;
let failedBefore = false;

function listening(): boolean {
  return reconnectListeners.size > 0 || [...eventListeners.values()].some((s) => s.size > 0);
}

function openStream(): void {
  if (source || retry || !listening()) return;
  const stream = new EventSource("/api/events");
  source = stream;
  stream.onopen = () => {
    delay = 1;
    if (!failedBefore) return;
    failedBefore = false;
    for (const l of [...reconnectListeners]) l();
  };
  stream.onerror = () => {
    if (source !== stream) return;
    stream.close();
    source = null;
    failedBefore = true;
    retry = setTimeout(() => {
      retry = null;
      openStream();
    }, delay * 1000);
    delay = nextDelay(delay);
  };
  for (const name of STREAM_EVENTS) {
    stream.addEventListener(name, (e) => {
      const raw = (e as MessageEvent<string>).data;
      let data: unknown;
      try {
        data = JSON.parse(raw);
      } catch {
        // Not JSON: passed on as it came.
        data = raw;
      }
      for (const l of [...(eventListeners.get(name) ?? [])]) l(data);
    });
  }
}

function closeStream(): void {
  source?.close();
  source = null;
  if (retry) clearTimeout(retry);
  retry = null;
  delay = 1;
  failedBefore = false;
}

function unlisten(): void {
  if (!listening()) closeStream();
}

export function onEvent(name: StreamEvent, listener: (data: unknown) => void): () => void {
  let set = eventListeners.get(name);
  if (!set) eventListeners.set(name, (set = new Set()));
  set.add(listener);
  openStream();
  return () => {
    set.delete(listener);
    unlisten();
  };
}

export function onReconnect(listener: () => void): () => void {
  reconnectListeners.add(listener);
  openStream();
  return () => {
    reconnectListeners.delete(listener);
    unlisten();
  };
}
