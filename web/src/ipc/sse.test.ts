import { describe, expect, it } from "vitest";
import { SseParser, type SseMessage } from "./sse";

const STREAM =
  "event: ready\ndata: {}\n\n" +
  ": keep-alive comment\n\n" +
  'event: event\r\ndata: {"event":"a","payload":"x"}\r\n\r\n' +
  'event: channel\rdata: {"id":1,\rdata: "index":0}\r\r' +
  "data: plain\n\n" +
  "event: empty\n\n";

const EXPECTED: SseMessage[] = [
  { event: "ready", data: "{}" },
  { event: "event", data: '{"event":"a","payload":"x"}' },
  { event: "channel", data: '{"id":1,\n"index":0}' },
  { event: "message", data: "plain" },
];

function parseInChunks(text: string, cuts: number[]): SseMessage[] {
  const parser = new SseParser();
  const out: SseMessage[] = [];
  let from = 0;
  for (const cut of [...cuts, text.length]) {
    out.push(...parser.push(text.slice(from, cut)));
    from = cut;
  }
  return out;
}

describe("event-stream framing", () => {
  it("reads whole messages with every kind of line end", () => {
    expect(parseInChunks(STREAM, [])).toEqual(EXPECTED);
  });

  it("gives the same messages however the stream is cut", () => {
    for (let cut = 1; cut < STREAM.length; cut++) {
      expect(parseInChunks(STREAM, [cut]), `cut at ${cut}`).toEqual(EXPECTED);
    }
    const everyChar = Array.from({ length: STREAM.length - 1 }, (_, i) => i + 1);
    expect(parseInChunks(STREAM, everyChar)).toEqual(EXPECTED);
  });

  it("holds a message until its blank line arrives", () => {
    const parser = new SseParser();
    expect(parser.push('event: event\ndata: {"a":1}\n')).toEqual([]);
    expect(parser.push("\n")).toEqual([{ event: "event", data: '{"a":1}' }]);
  });
});

describe("the back end's own frames", () => {
  // One event line and one data line each, LF only: cut out whole by their blank line.
  const PLAIN =
    "event: ready\ndata: {}\n\n" +
    ": keep-alive\n\n" +
    'event: event\ndata: {"event":"session_output","payload":{"data":"a\\nb"}}\n\n' +
    'event: channel\ndata: {"id":7,"index":0,"message":"x"}\n\n' +
    "event: channel\ndata: one\ndata: two\n\n" +
    "id: 3\nevent: e\ndata: d\n\n";
  const WANTED: SseMessage[] = [
    { event: "ready", data: "{}" },
    { event: "event", data: '{"event":"session_output","payload":{"data":"a\\nb"}}' },
    { event: "channel", data: '{"id":7,"index":0,"message":"x"}' },
    { event: "channel", data: "one\ntwo" },
    { event: "e", data: "d", id: "3" },
  ];

  it("gives the same messages whole or cut anywhere", () => {
    expect(parseInChunks(PLAIN, [])).toEqual(WANTED);
    for (let cut = 1; cut < PLAIN.length; cut++) expect(parseInChunks(PLAIN, [cut]), `cut at ${cut}`).toEqual(WANTED);
    expect(
      parseInChunks(
        PLAIN,
        Array.from({ length: PLAIN.length - 1 }, (_, i) => i + 1),
      ),
    ).toEqual(WANTED);
  });

  it("reads on line by line once a CR line end comes", () => {
    const text = PLAIN + "event: late\r\ndata: z\r\n\r\n" + PLAIN;
    expect(parseInChunks(text, [PLAIN.length + 3])).toEqual([...WANTED, { event: "late", data: "z" }, ...WANTED]);
  });
});
