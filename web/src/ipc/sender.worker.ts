// The requests the page sends from a thread of its own (see aside.ts): each message is one POST; the
// answer posted back is its status, with the body's text unless it is a 200, whose body is let go
// unread. A request that cannot be made answers its reason.

interface Ask {
  id: number;
  url: string;
  headers: Record<string, string>;
  body: string;
}

const here = self as unknown as {
  onmessage: ((e: MessageEvent<Ask>) => void) | null;
  postMessage(message: unknown): void;
};

async function answer({ id, url, headers, body }: Ask): Promise<void> {
  try {
    const response = await fetch(url, { method: "POST", headers, body });
    if (response.status === 200) {
      response.body?.cancel().catch((e: unknown) => console.warn("[tarnwick] an answer was not let go:", e));
      here.postMessage({ id, status: 200, statusText: response.statusText, text: null });
      return;
    }
    here.postMessage({ id, status: response.status, statusText: response.statusText, text: await response.text() });
  } catch (e) {
    here.postMessage({ id, failed: e instanceof Error ? e.message : String(e) });
  }
}

here.onmessage = (e) => void answer(e.data);
