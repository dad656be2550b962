// Framing of the one transport, against a fake fetch. What the real server and browser do is shown by
// the browser tests in e2e/.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { writableStream } from "./testing";
import {
  callTogether,
  Channel,
  closeEventStream,
  currentLabel,
  ensureEventStream,
  emitTo,
  invoke,
  invokeDone,
  listen,
  listenHere,
  onStreamReopened,
  setIpcContext,
  subscribe,
  type EventRecord,
} from "./index";
import { docEdit, docOpen, docOpenLines } from "./documents";

interface Seen {
  url: string;
  init: RequestInit;
}

function answer(status: number, body: unknown): Response {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
}

// A fetch that records each request and answers invoke with `reply`; the event stream gets a body the
// test writes to.
function fakeServer(reply: (body: { cmd: string }) => Response) {
  const seen: Seen[] = [];
  const { stream, push } = writableStream();
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    seen.push({ url, init });
    if (url.includes("/__ipc/events")) {
      setTimeout(() => push("event: ready\ndata: {}\n\n"), 0);
      return new Response(stream, { status: 200 });
    }
    return reply(JSON.parse(String(init.body)));
  });
  setIpcContext({
    token: "tok-1",
    label: "project-2",
    baseUrl: "http://127.0.0.1:9",
    fetch: fetch as typeof globalThis.fetch,
  });
  return { seen, push: (text: string) => push(text) };
}

// A fetch that gives each event stream a body of its own, handed to `opened` with its number.
function streamsServer(opened: (push: (text: string) => void, n: number) => void) {
  let n = 0;
  const fetch = vi.fn(async (url: string) => {
    if (!url.includes("/__ipc/events")) return answer(200, null);
    const { stream, push } = writableStream();
    opened(push, ++n);
    return new Response(stream, { status: 200 });
  });
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
}

afterEach(() => {
  closeEventStream();
  setIpcContext(null);
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("posts the command, its window label and its arguments with the token", async () => {
    const server = fakeServer((body) => answer(200, { echoed: body }));
    const result = await invoke<{ echoed: unknown }>("thread_rename", { threadId: "t1", name: "b" });
    expect(result.echoed).toEqual({ cmd: "thread_rename", label: "project-2", args: { threadId: "t1", name: "b" } });
    const { url, init } = server.seen[0];
    expect(url).toBe("http://127.0.0.1:9/__ipc/invoke");
    expect(init.method).toBe("POST");
    expect(init.headers).toMatchObject({ "X-Tarnwick-Token": "tok-1", "Content-Type": "application/json" });
  });

  it("rejects with the application error, the shell's text, or the HTTP failure", async () => {
    const appError = { kind: "threadNotFound", message: "no thread", leftBehind: [], data: { threadId: "x" } };
    fakeServer((body) => {
      if (body.cmd === "a") return answer(400, { error: appError });
      if (body.cmd === "b") return answer(400, { error: "invalid args `threadId` for command `b`" });
      if (body.cmd === "c") return answer(403, "forbidden");
      return answer(200, "");
    });
    await expect(invoke("a")).rejects.toEqual(appError);
    await expect(invoke("b")).rejects.toBe("invalid args `threadId` for command `b`");
    await expect(invoke("c")).rejects.toThrow(/c: 403.*forbidden/);
    await expect(invoke("d")).resolves.toBeNull();
  });

  it("settles a command that answers nothing at its status, its body still on the way", async () => {
    // A body that never ends: only a call that does not wait for it settles.
    const open = () => new Response(new ReadableStream<Uint8Array>({ start() {} }), { status: 200 });
    const appError = { kind: "termNotFound", message: "no terminal", leftBehind: [], data: {} };
    fakeServer((body) => (body.cmd === "missing" ? answer(400, { error: appError }) : open()));
    await expect(invokeDone("term_write", { id: 1, data: "x" })).resolves.toBeUndefined();
    await expect(invokeDone("missing")).rejects.toEqual(appError);
  });

  it("answers an accepted edit with the version after its base, its body let go unread", async () => {
    let read = false;
    let letGo = false;
    const unread = () =>
      new Response(
        new ReadableStream<Uint8Array>(
          {
            pull() {
              read = true;
            },
            cancel() {
              letGo = true;
            },
          },
          // Pulled only once something reads it.
          { highWaterMark: 0 },
        ),
        { status: 200 },
      );
    const refusal = { kind: "editorOutOfSync", message: "change made against version 3, document is at 4" };
    const server = fakeServer((body) =>
      (body as unknown as { args: { baseVersion: number } }).args.baseVersion === 3
        ? answer(400, { error: refusal })
        : unread(),
    );
    const changes = [{ from: 0, to: 0, insert: "k" }];
    await expect(docEdit(7, 41, changes)).resolves.toBe(42);
    expect(read).toBe(false);
    expect(letGo).toBe(true);
    expect(JSON.parse(String(server.seen[0].init.body))).toEqual({
      cmd: "doc_edit",
      label: "project-2",
      args: { doc: 7, baseVersion: 41, changes },
    });
    await expect(docEdit(7, 3, changes, true)).rejects.toEqual(refusal);
    expect(JSON.parse(String(server.seen[1].init.body)).args).toEqual({
      doc: 7,
      baseVersion: 3,
      changes,
      conflict: true,
    });
  });

  it("takes an opened file's text before the answer's JSON, never sent together with other calls", async () => {
    const refusal = { kind: "notFound", message: "gone.txt: no such file" };
    const texts: Record<string, string> = {
      "a.txt": '\uFEFFfirst\n{"id":2}\n\n"quoted" \\ caf\u00e9 \u{1F600} last',
      "empty.txt": "",
    };
    const server = fakeServer((body) => {
      const { args } = body as unknown as { args: { path: string } };
      if (!(args.path in texts)) return answer(400, { error: refusal });
      return answer(200, `${texts[args.path]}\n${JSON.stringify({ id: 1, path: args.path, version: 3 })}`);
    });
    // Asked inside calls held to go together: it goes alone all the same.
    const opened = callTogether(() => docOpen("t-1", "/w", "a.txt"));
    await expect(opened).resolves.toEqual({ id: 1, path: "a.txt", version: 3, text: texts["a.txt"] });
    expect(JSON.parse(String(server.seen[0].init.body))).toEqual({
      cmd: "doc_open",
      label: "project-2",
      args: { threadId: "t-1", root: "/w", path: "a.txt", textFirst: true },
    });
    await expect(docOpen("t-1", "/w", "empty.txt")).resolves.toMatchObject({ path: "empty.txt", text: "" });
    await expect(docOpen("t-1", "/w", "gone.txt")).rejects.toEqual(refusal);
  });

  it("takes an opened file's text as its lines however its bytes come apart, a leading U+FEFF kept", async () => {
    const texts: Record<string, string> = {
      "mixed.txt": '\uFEFFfirst caf\u00e9\n{"id":2}\n\n\u{1F600} "quoted" \\ last\n',
      "one-line.txt": "x".repeat(40) + "\u00e9",
      "empty.txt": "",
    };
    const cuts = [1, 2, 3, 7, 1 << 20];
    let cut = 1;
    // A stream of bytes (as a fetched body is) is read into the page's own buffer.
    let bytesStream = false;
    fakeServer((body) => {
      const { args } = body as unknown as { args: { path: string } };
      // The bytes in pieces of `cut`: characters of several bytes and line feeds fall on every edge.
      const bytes = new TextEncoder().encode(`${texts[args.path]}\n${JSON.stringify({ id: 1, path: args.path })}`);
      const source = {
        start(controller: ReadableStreamDefaultController<Uint8Array> | ReadableByteStreamController) {
          for (let at = 0; at < bytes.length; at += cut) controller.enqueue(bytes.slice(at, at + cut));
          controller.close();
        },
      };
      const stream = bytesStream
        ? new ReadableStream({ type: "bytes", ...source })
        : new ReadableStream<Uint8Array>(source);
      return new Response(stream, { status: 200 });
    });
    for (const [path, text] of Object.entries(texts))
      for (const size of cuts)
        for (const ofBytes of [false, true]) {
          cut = size;
          bytesStream = ofBytes;
          await expect(
            docOpenLines("t-1", "/w", path),
            `${path} in pieces of ${size}, bytes ${ofBytes}`,
          ).resolves.toEqual({
            id: 1,
            path,
            lines: text.split("\n"),
          });
        }
    fakeServer(() => answer(200, "no line feed, so no JSON"));
    await expect(docOpenLines("t-1", "/w", "broken.txt")).rejects.toThrow("the answer holds no JSON after its text");
  });

  it("hands an opened file's lines to the caller's fold run by run as the body comes, each read with a fold of its own", async () => {
    const text = "one\ntwo caf\u00e9\n\nfour\n\u{1F600} five";
    const bytes = new TextEncoder().encode(`${text}\n${JSON.stringify({ id: 3, path: "f.txt" })}`);
    let cut = 1;
    fakeServer(() => {
      const pieces: Uint8Array<ArrayBuffer>[] = [];
      for (let at = 0; at < bytes.length; at += cut) pieces.push(bytes.slice(at, at + cut));
      return new Response(
        new ReadableStream({
          type: "bytes",
          // A piece at a time, as asked for: the fold has its runs before the body has ended.
          pull(controller) {
            const piece = pieces.shift();
            if (piece) return controller.enqueue(piece);
            controller.close();
            // A read waiting with its buffer is answered as done only so.
            controller.byobRequest?.respond(0);
          },
        }),
        { status: 200 },
      );
    });
    for (const size of [1, 5, 1 << 20]) {
      cut = size;
      const folds: string[][][] = [];
      const fold = () => {
        const runs: string[][] = [];
        folds.push(runs);
        return { add: (lines: string[]) => void runs.push([...lines]), done: () => runs.length };
      };
      const opened = await docOpenLines("t-1", "/w", "f.txt", fold);
      expect(opened, `pieces of ${size}`).toEqual({ id: 3, path: "f.txt", lines: folds[0].length });
      expect(folds, `pieces of ${size}`).toHaveLength(1);
      // Whole lines only, in order, every line once.
      expect(folds[0].flat(), `pieces of ${size}`).toEqual(text.split("\n"));
      expect(folds[0].length > 1, `pieces of ${size}`).toBe(size < 16);
    }
  });

  it("opens the event stream before passing a channel, and routes its frames", async () => {
    const server = fakeServer(() => answer(200, null));
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    await invoke("term_spawn", { onOutput: channel });
    expect(server.seen.map((s) => new URL(s.url).pathname)).toEqual(["/__ipc/events", "/__ipc/invoke"]);
    expect(JSON.parse(String(server.seen[1].init.body)).args).toEqual({ onOutput: { __channel: channel.id } });
    expect(server.seen[0].url).toBe("http://127.0.0.1:9/__ipc/events?label=project-2&form=binary");
    server.push(`event: channel\ndata: {"id":${channel.id},"index":1,"message":"two"}\n\n`);
    server.push(`event: channel\ndata: {"id":${channel.id},"index":0,"message":"one"}\n\n`);
    server.push(`event: channel\ndata: {"id":${channel.id},"index":2,"end":true}\n\n`);
    await vi.waitFor(() => expect(channel.isReleased).toBe(true));
    expect(got).toEqual(["one", "two"]);
  });

  it("sends window messages as __emit with the target label", async () => {
    const server = fakeServer(() => answer(200, null));
    await emitTo("settings-main", "tarnwick://settings/actions", [{ id: "a", title: "A" }]);
    expect(JSON.parse(String(server.seen[0].init.body))).toEqual({
      cmd: "__emit",
      label: "project-2",
      args: { event: "tarnwick://settings/actions", payload: [{ id: "a", title: "A" }], target: "settings-main" },
    });
  });
});

// The frames the back end writes in the stream's binary form (tests/shell/frames_test.cpp).
const FRAMES = Uint8Array.from(
  readFileSync(join(__dirname, "..", "..", "..", "tests", "shell", "fixtures", "event_frames.hex"), "utf8")
    .replace(/\s/g, "")
    .match(/../g) ?? [],
  (h) => parseInt(h, 16),
);

describe("events", () => {
  it("reads a stream of binary frames: output as bytes with its units, in order with the events about it", async () => {
    let push!: (bytes: Uint8Array) => void;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (push = (b) => c.enqueue(b)) });
    const fetch = vi.fn(async () => {
      setTimeout(() => {
        // Cut inside the ready frame and inside the output's.
        push(FRAMES.subarray(0, 3));
        push(FRAMES.subarray(3, 80));
        push(FRAMES.subarray(80));
      }, 0);
      return new Response(stream, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
    });
    setIpcContext({ token: "", label: "main", baseUrl: "", fetch: fetch as typeof globalThis.fetch });
    const got: EventRecord[] = [];
    const offs = await Promise.all(
      ["threads_changed", "session_output", "session_exit"].map((name) => listen(name, (r) => got.push(r))),
    );
    await vi.waitFor(() => expect(got.length).toBe(3));
    expect(got.map((r) => r.event)).toEqual(["threads_changed", "session_output", "session_exit"]);
    const output = got[1].payload as {
      threadId: string;
      data: string;
      sentAt: number;
      bytes: Uint8Array;
      units: number;
    };
    const text = 'a\r\n\u001b[1m"\\\u00e9é€😀😀';
    expect([output.threadId, output.sentAt, output.units]).toEqual(["t-1", 1700000000123456, text.length]);
    expect(new TextDecoder().decode(output.bytes)).toBe(text);
    // A listener that reads the text gets it, as from the server-sent form.
    expect(JSON.parse(JSON.stringify(output))).toEqual({ threadId: "t-1", data: text, sentAt: 1700000000123456 });
    expect(got[2].payload).toEqual({ threadId: "t-1", code: 0 });
    offs.forEach((off) => off());
  });

  it("hands events to listeners; window-only listeners take only those sent to this label", async () => {
    const server = fakeServer(() => answer(200, null));
    const all: EventRecord[] = [];
    const here: EventRecord[] = [];
    let live = false;
    const unlisten = await listen("windows_changed", (r) => all.push(r));
    const unlistenHere = listenHere(
      "windows_changed",
      (r) => here.push(r),
      () => (live = true),
    );
    await vi.waitFor(() => expect(live).toBe(true));
    server.push('event: event\ndata: {"event":"windows_changed","payload":1}\n\n');
    server.push('event: event\ndata: {"event":"windows_changed","payload":2,"target":"project-2"}\n\n');
    server.push('event: event\ndata: {"event":"other","payload":3}\n\n');
    await vi.waitFor(() => expect(all.length).toBe(2));
    expect(all.map((r) => r.payload)).toEqual([1, 2]);
    expect(here).toEqual([{ event: "windows_changed", payload: 2, target: "project-2" }]);
    unlisten();
    unlistenHere();
    server.push('event: event\ndata: {"event":"windows_changed","payload":4}\n\n');
    await new Promise((r) => setTimeout(r, 10));
    expect(all.length).toBe(2);
  });

  it("a subscription undone before the stream is live hears nothing, not even the piece that makes it live", async () => {
    const opened: Array<(text: string) => void> = [];
    streamsServer((push) => opened.push(push));
    const gone: unknown[] = [];
    subscribe("threads_changed", (r) => gone.push(r.payload))();
    const heard: unknown[] = [];
    const live = listen("threads_changed", (r) => heard.push(r.payload));
    await vi.waitFor(() => expect(opened.length).toBe(1));
    opened[0]('event: ready\ndata: {}\n\nevent: event\ndata: {"event":"threads_changed","payload":1}\n\n');
    const unlisten = await live;
    await vi.waitFor(() => expect(heard).toEqual([1]));
    expect(gone).toEqual([]);
    unlisten();
  });

  it("rejects listen when the stream is refused", async () => {
    const fetch = vi.fn(async () => new Response("no", { status: 403 }));
    setIpcContext({ token: "", label: "main", baseUrl: "", fetch: fetch as typeof globalThis.fetch });
    await expect(listen("x", () => {})).rejects.toThrow(/403/);
  });
});

describe("context", () => {
  it("takes token and label from the URL and keeps them across a reload", () => {
    const store = new Map<string, string>();
    vi.stubGlobal("sessionStorage", {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
    });
    vi.stubGlobal("location", { search: "?token=abc&label=settings-main", origin: "http://127.0.0.1:5" });
    setIpcContext(null);
    expect(currentLabel()).toBe("settings-main");
    vi.stubGlobal("location", { search: "", origin: "http://127.0.0.1:5" });
    setIpcContext(null);
    expect(currentLabel()).toBe("settings-main");
    expect(store.get("tarnwick.token")).toBe("abc");
    store.clear();
    setIpcContext(null);
    expect(currentLabel()).toBe("main");
  });
});

describe("an event stream opened again", () => {
  it("tells its watchers once, before any frame of the new stream is handed on", async () => {
    // The new stream's first event comes in the same piece as its ready mark.
    streamsServer((push, n) =>
      setTimeout(() => push(`event: ready\ndata: {}\n\nevent: event\ndata: {"event":"step","payload":${n}}\n\n`), 0),
    );
    const order: string[] = [];
    const off = await listen<number>("step", (r) => order.push(`event ${r.payload}`));
    await vi.waitFor(() => expect(order).toEqual(["event 1"]));
    const unwatch = onStreamReopened(() => order.push("reopened"));
    closeEventStream();
    await ensureEventStream();
    await vi.waitFor(() => expect(order).toEqual(["event 1", "reopened", "event 2"]));
    unwatch();
    off();
  });

  it("counts no gap for a channel whose command waited for the stream opened again", async () => {
    const pushes: Array<(text: string) => void> = [];
    streamsServer((push) => pushes.push(push));
    const first = ensureEventStream();
    await vi.waitFor(() => expect(pushes).toHaveLength(1));
    pushes[0]("event: ready\ndata: {}\n\n");
    await first;
    closeEventStream();
    // The command's arguments are written out at once; it goes out once the new stream is live.
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    const sent = invoke("term_spawn", { onOutput: channel });
    await vi.waitFor(() => expect(pushes).toHaveLength(2));
    pushes[1]("event: ready\ndata: {}\n\n");
    await sent;
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":1,"message":"two"}\n\n`);
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":0,"message":"one"}\n\n`);
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":2,"end":true}\n\n`);
    await vi.waitFor(() => expect(channel.isReleased).toBe(true));
    expect(got).toEqual(["one", "two"]);
  });

  it("lets a stream closed before its ready mark hand on nothing, not even the mark", async () => {
    const pushes: Array<(text: string) => void> = [];
    streamsServer((push) => pushes.push(push));
    const closed = ensureEventStream().catch(() => "ended");
    await vi.waitFor(() => expect(pushes).toHaveLength(1));
    closeEventStream();
    const live = ensureEventStream();
    await vi.waitFor(() => expect(pushes).toHaveLength(2));
    pushes[1]("event: ready\ndata: {}\n\n");
    await live;
    const told: string[] = [];
    const unwatch = onStreamReopened(() => told.push("reopened"));
    const got: string[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    channel.sentNow();
    // The closed stream's mark comes late, then the live one's messages out of order.
    pushes[0]("event: ready\ndata: {}\n\n");
    await expect(closed).resolves.toBe("ended");
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":1,"message":"two"}\n\n`);
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":0,"message":"one"}\n\n`);
    pushes[1](`event: channel\ndata: {"id":${channel.id},"index":2,"end":true}\n\n`);
    await vi.waitFor(() => expect(channel.isReleased).toBe(true));
    expect(got).toEqual(["one", "two"]);
    expect(told).toEqual([]);
    unwatch();
  });
});
