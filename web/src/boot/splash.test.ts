// @vitest-environment happy-dom
import { expect, it } from "vitest";
import { leaveSplash, splashGone } from "./splash";

function pageWithSplash(): HTMLElement {
  document.body.innerHTML = '<div id="splash"></div><div id="root"></div>';
  return document.getElementById("splash")!;
}

it("answers at once in a page without a splash", async () => {
  document.body.innerHTML = '<div id="root"></div>';
  await expect(splashGone()).resolves.toBeUndefined();
});

it("answers once the faded splash is removed, not while it fades", async () => {
  const splash = pageWithSplash();
  let gone = false;
  const waiting = splashGone().then(() => (gone = true));
  leaveSplash();
  expect(splash.dataset.leaving).toBe("true");
  // Another change of the page is not the splash going.
  document.getElementById("root")!.append(document.createElement("main"));
  await Promise.resolve();
  expect(gone).toBe(false);
  await waiting;
  expect(splash.isConnected).toBe(false);
  document.body.innerHTML = "";
});
