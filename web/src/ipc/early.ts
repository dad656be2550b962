// Requests the boot page sent while the entry was still on its way (scripts/boot-page.mjs): the
// window's event stream and its first command calls. The page takes each once, in place of sending
// the same request itself; one the page's own request would not match (another label, token or body)
// is left alone, and a failed one is sent again.

import type { Answered } from "./aside";
import { fetchReplaced, ipcContext } from "./context";

interface EarlyRequests {
  token: string;
  label: string;
  stream?: { url: string; response: Promise<Response>; abort: () => void };
  calls: Record<string, Promise<Answered>>;
}

const EARLY_KEY = "__tarnwickEarly";

function early(): EarlyRequests | null {
  const page = globalThis as Record<string, unknown>;
  const found = page[EARLY_KEY] as EarlyRequests | undefined;
  if (!found || typeof found !== "object" || !found.calls) return null;
  const ctx = ipcContext();
  if (!fetchReplaced() && found.token === ctx.token && found.label === ctx.label) return found;
  // Not this page's own: its stream would stay open beside the page's, holding a connection.
  found.stream?.abort();
  delete page[EARLY_KEY];
  return null;
}

// The answer to the request of that body, if the boot page sent it and it is not taken yet.
export function takeEarlyAnswer(body: string): Promise<Answered> | undefined {
  const sent = early();
  if (!sent || !Object.hasOwn(sent.calls, body)) return undefined;
  const answer = sent.calls[body];
  delete sent.calls[body];
  return answer;
}

// The event stream's response, if the boot page opened the stream at that address.
export function takeEarlyStream(url: string): { response: Promise<Response>; abort: () => void } | undefined {
  const sent = early();
  const stream = sent?.stream;
  if (!sent || !stream || stream.url !== url) return undefined;
  delete sent.stream;
  return stream;
}
