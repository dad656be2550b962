// @vitest-environment happy-dom
import { act } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { click, mount } from "../../components/testing";
import { setIpcContext } from "../../ipc";
import { AskpassDialogs } from "./AskpassDialog";
import { enqueuePrompt, type AskpassPrompt } from "./model";
import { askpassQueue } from "./store";

const dialogs = () => [...document.querySelectorAll('[role="dialog"]')];
const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;

function ask(prompt: AskpassPrompt): void {
  act(() => askpassQueue.update((q) => enqueuePrompt(q, prompt)));
}

// The answers as they leave the page; the back end's side is the browser test's.
const sent: unknown[] = [];
beforeAll(() =>
  setIpcContext({
    baseUrl: "",
    fetch: async (_url, init) => {
      sent.push(JSON.parse(String(init?.body)));
      return new Response("null", { status: 200 });
    },
  }),
);
afterAll(() => setIpcContext(null));

afterEach(() => {
  act(() => askpassQueue.set([]));
  document.body.innerHTML = "";
});

describe("git's credential questions", () => {
  test("one question asked twice shows one dialog, and the next waits for it", async () => {
    mount(<AskpassDialogs />);
    const password: AskpassPrompt = {
      id: 7,
      kind: "secret",
      prompt: "Password for 'https://ada@127.0.0.1': ",
      remember: true,
    };
    ask(password);
    ask(password);
    ask({ id: 8, kind: "confirm", prompt: "Are you sure you want to continue connecting (yes/no)?", remember: false });
    expect(dialogs()).toHaveLength(1);
    expect(document.querySelector('[role="dialog"] h1')?.textContent).toBe("SSH Password");
    expect(document.querySelector<HTMLInputElement>('input[aria-label="Password"]')?.type).toBe("password");
    expect(document.querySelector<HTMLInputElement>('input[type="checkbox"]')?.checked).toBe(true);

    act(() => {
      const input = document.querySelector<HTMLInputElement>('input[aria-label="Password"]')!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "s3cret");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    click(button("OK"));
    expect(askpassQueue.get().map((p) => p.id)).toEqual([8]);
    expect(dialogs()).toHaveLength(1);
    expect(document.querySelector('[role="dialog"] h1')?.textContent).toBe("SSH");
    expect(["Cancel", "No", "Yes"].every((label) => button(label))).toBe(true);
    expect(document.querySelector('input[type="checkbox"]')).toBeNull();

    click(button("Yes"));
    expect(dialogs()).toHaveLength(0);
    await Promise.resolve();
    expect(sent).toEqual([
      { cmd: "vcs_askpass_answer", label: expect.any(String), args: { id: 7, answer: "s3cret", remember: true } },
      { cmd: "vcs_askpass_answer", label: expect.any(String), args: { id: 8, answer: "yes", remember: false } },
    ]);
  });
});
