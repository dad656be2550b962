// @vitest-environment happy-dom
// The splash leaves once the window's first loads have answered, with no view mounted yet: the entry
// starts the hand-over with the loads, before the view's code is in.
import { afterEach, expect, it } from "vitest";
import { setIpcContext } from "../ipc";
import { answerCommands } from "../ipc/testing";
import { startSplashHandOver } from "./WorkbenchStartup";

afterEach(() => setIpcContext(null));

function held() {
  let answer!: () => void;
  const promise = new Promise<unknown>((done) => (answer = () => done(null)));
  return { promise, answer };
}

const flushAnswers = () => new Promise((done) => setTimeout(done, 0));

it("leaves the splash when the last first load answers, a failure counting as an answer", async () => {
  answerCommands(() => [200, null]);
  document.body.innerHTML = '<div id="splash"><div id="splash-step"></div></div><div id="root"></div>';
  const splash = document.getElementById("splash")!;
  const threads = held();
  const context = held();
  const uiState = held();
  const handOver = startSplashHandOver({
    threads: [threads.promise],
    context: [context.promise, Promise.reject(new Error("no lists"))],
    uiState: [uiState.promise],
  });
  threads.answer();
  context.answer();
  await flushAnswers();
  expect(splash.dataset.leaving).toBeUndefined();
  expect(handOver.settled).toBe(false);
  uiState.answer();
  await flushAnswers();
  expect(splash.dataset.leaving).toBe("true");
  expect(handOver.settled).toBe(true);
  handOver.dispose();
});
