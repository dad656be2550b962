// Answers the back end kept apart from their requests. A browser keeps six connections to a server,
// and a request holds one while it waits; so the loopback server answers a request whose command
// takes a while (or that waits beside a few others) `202 {"parked": ID}` and keeps the answer. Once
// it is in, the window's stream says so (`tarnwick://answer-kept` {id}) and the page takes it with
// GET /__ipc/answer?id=ID, as the invoke would have answered it (204 while it has not come).

import type { Answered } from "./aside";
import { tokenHeader, type IpcContext } from "./context";
import { ensureEventStream, listen, onConnection } from "./events";

const KEPT_EVENT = "tarnwick://answer-kept";

// Each kept answer's waiter, by id; one subscription serves them all.
const waiters = new Map<number, () => void>();
let subscribed: Promise<unknown> | null = null;

// A stream that dropped may have missed an answer's word: once it is back, each waiter asks again.
let watching = false;

function follow(): Promise<unknown> {
  if (!watching) {
    watching = true;
    onConnection((state) => {
      if (state === "connected") for (const told of [...waiters.values()]) told();
    });
  }
  subscribed ??= listen<{ id?: unknown }>(KEPT_EVENT, ({ payload }) => {
    const id = typeof payload?.id === "number" ? payload.id : NaN;
    waiters.get(id)?.();
  }).catch((e: unknown) => {
    subscribed = null;
    throw e;
  });
  return subscribed;
}

function parkedId(answer: Answered): number | null {
  if (answer.status !== 202 || !answer.text) return null;
  try {
    const value = JSON.parse(answer.text) as { parked?: unknown };
    return typeof value?.parked === "number" ? value.parked : null;
  } catch {
    return null;
  }
}

// The answer itself: `answer` when it is one, else the kept one once it is in.
export async function keptAnswer(ctx: IpcContext, answer: Answered, signal?: AbortSignal): Promise<Answered> {
  const id = parkedId(answer);
  if (id === null) return answer;
  // Live before the first look: an answer kept after it is told on the stream.
  await follow();
  await ensureEventStream();
  const url = `${ctx.baseUrl}/__ipc/answer?id=${id}`;
  for (;;) {
    if (signal?.aborted) throw signal.reason;
    const told = new Promise<void>((resolve) => waiters.set(id, resolve));
    let response: Response;
    try {
      response = await ctx.fetch(url, { headers: tokenHeader() });
    } catch (e) {
      waiters.delete(id);
      throw e;
    }
    if (response.status !== 204) {
      waiters.delete(id);
      // A text-first answer's text may start with U+FEFF, which is its own, not a mark to drop.
      const text = new TextDecoder("utf-8", { ignoreBOM: true }).decode(await response.arrayBuffer());
      return { status: response.status, statusText: response.statusText, text };
    }
    await (signal
      ? Promise.race([
          told,
          new Promise<void>((resolve) => signal.addEventListener("abort", () => resolve(), { once: true })),
        ])
      : told);
  }
}
