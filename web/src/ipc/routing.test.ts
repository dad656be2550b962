// A frame nobody on the page takes is dropped from its head, before its body is parsed.
import { afterEach, expect, it, vi } from "vitest";
import { Channel } from "./channel";
import { dispatchStreamMessage } from "./events";

afterEach(() => vi.restoreAllMocks());

it("parses no body of an event nobody follows or of a channel that is gone", () => {
  const parse = vi.spyOn(JSON, "parse");
  dispatchStreamMessage({ event: "event", data: '{"event":"nobody_follows","payload":{"big":"x"}}' });
  dispatchStreamMessage({ event: "channel", data: '{"id":4,"index":0,"message":"x"}' });
  expect(parse).not.toHaveBeenCalled();

  const got: unknown[] = [];
  const channel = new Channel((m) => got.push(m));
  dispatchStreamMessage({ event: "channel", data: `{"id":${channel.id},"index":0,"message":"y"}` });
  expect(got).toEqual(["y"]);
  expect(parse).toHaveBeenCalledTimes(1);
  channel.release();
});
