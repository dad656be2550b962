// A command layer for unit tests: every command the page sends is answered by `answer` with a status
// and a body (or a response, which may never come); the event stream never opens.
import { setIpcContext } from "./context";

type CommandAnswer = [status: number, body: unknown] | Promise<Response>;

/** @testOnly */
export function answerCommands(answer: (cmd: string, args: unknown) => CommandAnswer): void {
  setIpcContext({
    token: "t",
    label: "main",
    baseUrl: "http://127.0.0.1:9",
    fetch: (async (_url: string, init?: RequestInit) => {
      if (typeof init?.body !== "string") return new Promise<Response>(() => {});
      const { cmd, args } = JSON.parse(init.body);
      // Several commands sent together are answered one by one, as the back end does.
      if (cmd === "__calls")
        return answerTogether(answer, (args as { calls: Array<{ cmd: string; args: unknown }> }).calls);
      const given = answer(cmd, args);
      if (given instanceof Promise) return given;
      const [status, body] = given;
      return new Response(JSON.stringify(body), { status });
    }) as typeof fetch,
  });
}

async function answerTogether(
  answer: (cmd: string, args: unknown) => CommandAnswer,
  calls: Array<{ cmd: string; args: unknown }>,
): Promise<Response> {
  const answers = await Promise.all(
    calls.map(async ({ cmd, args }) => {
      const given = answer(cmd, args);
      const [status, body] =
        given instanceof Promise ? await given.then(async (r) => [r.status, await r.json()]) : given;
      if (status === 200) return { ok: body };
      return { error: body && typeof body === "object" && "error" in body ? body.error : `${cmd}: ${status}` };
    }),
  );
  return new Response(JSON.stringify(answers), { status: 200 });
}

// An event stream's body that a test writes to, as text.
/** @testOnly */
export function writableStream(): { stream: ReadableStream<Uint8Array>; push: (text: string) => void } {
  let push!: (text: string) => void;
  const stream = new ReadableStream<Uint8Array>({
    start(controller) {
      const encoder = new TextEncoder();
      push = (text) => controller.enqueue(encoder.encode(text));
    },
  });
  return { stream, push: (text) => push(text) };
}
