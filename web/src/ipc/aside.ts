// Requests whose answer is only their status, sent from a worker: the request's own work in the
// browser (building it, the loader, the answer's arrival) is then off the page's thread, which
// typing shares. Only on an http(s) page, whose origin a worker reaches as the page does; a page
// whose `fetch` was replaced (a tool or test watching its requests) sends them through it instead.

export interface Answered {
  status: number;
  statusText: string;
  // Null when the body was let go unread.
  text: string | null;
  // A text-first answer read as its text's lines, folded (invoke.ts), and the JSON after them.
  lines?: { lines: unknown; json: string | null };
}

interface Waiting {
  resolve(answer: Answered): void;
  reject(error: unknown): void;
  // Sends it on the page's own thread instead: the worker never started.
  again(): void;
}

type Reply = { id: number; failed: string } | ({ id: number } & Answered);

const pageFetch = globalThis.fetch;
// Undefined until first asked for; null when there is none to use.
let sender: Worker | null | undefined;
const waiting = new Map<number, Waiting>();
let lastId = 0;

function started(): Worker | null {
  if (sender !== undefined) return sender;
  sender = null;
  const protocol = globalThis.location?.protocol;
  if (typeof Worker !== "function" || (protocol !== "http:" && protocol !== "https:")) return null;
  let worker: Worker;
  try {
    worker = new Worker(new URL("./sender.worker.ts", import.meta.url), { type: "module" });
  } catch {
    return null;
  }
  worker.onmessage = (e: MessageEvent<Reply>) => {
    const reply = e.data;
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    // Rejected as the page's own fetch rejects when the request cannot be made.
    if ("failed" in reply) w.reject(new TypeError(reply.failed));
    else w.resolve({ status: reply.status, statusText: reply.statusText, text: reply.text });
  };
  // Its script would not load: it took no request, and each goes out from the page as before.
  worker.onerror = (e) => {
    e.preventDefault();
    worker.terminate();
    sender = null;
    const left = [...waiting.values()];
    waiting.clear();
    for (const w of left) w.again();
  };
  sender = worker;
  return worker;
}

// The POST sent from the worker, or null when it is the page's to send (`send` then sends it there
// too, should the worker fail to start).
export function postAside(
  url: string,
  headers: Record<string, string>,
  body: string,
  send: () => Promise<Answered>,
): Promise<Answered> | null {
  if (globalThis.fetch !== pageFetch) return null;
  const worker = started();
  if (!worker) return null;
  return new Promise<Answered>((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, { resolve, reject, again: () => send().then(resolve, reject) });
    worker.postMessage({ id, url: absolute(url), headers, body });
  });
}

// The worker resolves a URL against its own script's: the page's is sent whole. The last one is kept,
// as every edit goes to the same.
let lastUrl = "";
let lastAbsolute = "";
function absolute(url: string): string {
  if (url !== lastUrl) {
    lastAbsolute = new URL(url, globalThis.location.href).href;
    lastUrl = url;
  }
  return lastAbsolute;
}
