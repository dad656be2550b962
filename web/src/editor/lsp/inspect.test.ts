// An inspection's files travel on the event stream, its answer on the command's response: the run
// keeps every file even when the answer comes first, as it can on a loaded machine.
import { afterEach, describe, expect, it, vi } from "vitest";
import { closeEventStream, setIpcContext } from "../../ipc";
import { problemStore } from "./diagnostics";
import { inspectRun, startInspection } from "./inspect";

const DIAGNOSTIC = {
  range: { start: { line: 3, character: 1 }, end: { line: 3, character: 6 } },
  severity: 2,
  message: "count is never used",
};

// The command answers at once; the channel's frames are written to the stream only afterwards.
function answerBeforeFrames() {
  let push!: (text: string) => void;
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      const encoder = new TextEncoder();
      push = (text) => controller.enqueue(encoder.encode(text));
    },
  });
  const frame = (id: number, index: number, body: object) =>
    push(`event: channel\ndata: ${JSON.stringify({ id, index, ...body })}\n\n`);
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    if (url.includes("/__ipc/events")) {
      setTimeout(() => push("event: ready\ndata: {}\n\n"), 0);
      return new Response(stream, { status: 200 });
    }
    const { cmd, args } = JSON.parse(String(init.body));
    if (cmd !== "inspect_code") return new Response("null", { status: 200 });
    const id = args.onEvent.__channel as number;
    setTimeout(() => {
      frame(id, 0, { message: { type: "started", total: 1 } });
      frame(id, 1, {
        message: {
          type: "file",
          file: { path: "/tree/main.go", results: [{ source: "gopls", items: [DIAGNOSTIC] }] },
          done: 1,
          total: 1,
        },
      });
      frame(id, 2, { message: { type: "done", summary: { files: 1 } } });
      frame(id, 3, { end: true });
    }, 20);
    return new Response("null", { status: 200 });
  });
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
}

afterEach(() => {
  closeEventStream();
  setIpcContext(null);
});

describe("Inspect Code", () => {
  it("counts and publishes the files whose results come after the command's answer", async () => {
    answerBeforeFrames();
    await startInspection("t-late", { kind: "file", root: "/tree", path: "main.go" });
    await vi.waitFor(() => expect(inspectRun.get()).toEqual({ state: "completed", files: 1 }));
    expect(problemStore("t-late").rawOf("", "/tree/main.go")).toEqual([
      { source: "inspect:gopls", diagnostic: DIAGNOSTIC },
    ]);
  });
});
