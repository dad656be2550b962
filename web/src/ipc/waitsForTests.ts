// A unit test's wait is for a state, not a time: on two loaded cores, with the program compiling
// beside the suite, a step a test waits on can take longer than vitest's one second. Every
// `vi.waitFor` without its own limit gets 20 s, inside a test's own 30: a test that hangs still ends.
import { vi } from "vitest";

const wrapped = Symbol.for("tarnwick.waitForLimit");
type Marked = typeof vi.waitFor & { [wrapped]?: true };

if (!(vi.waitFor as Marked)[wrapped]) {
  const waitFor = vi.waitFor.bind(vi);
  const limited = ((callback, options) =>
    waitFor(callback, typeof options === "number" ? { timeout: options } : { timeout: 20_000, ...options })) as Marked;
  limited[wrapped] = true;
  vi.waitFor = limited;
}
