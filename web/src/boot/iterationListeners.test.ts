import { describe, expect, it } from "vitest";
import { ignoreIterationListeners } from "./iterationListeners";

// A prototype of its own, so the test leaves the window's as it was.
class Target extends EventTarget {}

describe("ignoreIterationListeners", () => {
  ignoreIterationListeners(Target.prototype);

  it.each([
    ["animationiteration", false],
    ["webkitAnimationIteration", false],
    ["animationstart", true],
    ["animationend", true],
    ["transitionend", true],
    ["keydown", true],
  ])("a listener for %s on a container React listens on is called: %s", (type, called) => {
    const target = Object.assign(new Target(), { _reactListeningx1y2: true });
    const seen: string[] = [];
    target.addEventListener(type, () => seen.push("plain"));
    target.addEventListener(type, () => seen.push("capture"), { capture: true });
    target.addEventListener(type, { handleEvent: () => seen.push("object") }, true);
    target.dispatchEvent(new Event(type));
    expect(seen).toEqual(called ? ["plain", "capture", "object"] : []);
  });

  it("wraps the prototype once, however often it is installed", () => {
    const first = Target.prototype.addEventListener;
    ignoreIterationListeners(Target.prototype);
    expect(Target.prototype.addEventListener).toBe(first);
    const target = new Target();
    let calls = 0;
    target.addEventListener("animationend", () => calls++, { once: true });
    target.dispatchEvent(new Event("animationend"));
    target.dispatchEvent(new Event("animationend"));
    expect(calls).toBe(1);
  });

  it.each([
    ["a target React does not listen on", () => new Target()],
    ["a target of another prototype", () => new EventTarget()],
  ])("keeps a listener for an animation's iterations on %s", (_, make) => {
    const target = make();
    let calls = 0;
    target.addEventListener("animationiteration", () => calls++);
    target.dispatchEvent(new Event("animationiteration"));
    expect(calls).toBe(1);
  });
});
