// Applying and choosing languages against a fake transport whose answers the test releases in the
// order it wants.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EMPTY_STATE, startNotifications, windowNotifications } from "../floor/notifications";
import { currentLanguage, EN_US, setLanguage, text } from "../i18n";
import { closeEventStream, setIpcContext } from "../ipc";
import {
  applyLanguageId,
  chooseLanguage,
  languagePacks,
  onLanguageChosen,
  reloadLanguagePacks,
  startLanguages,
} from "./store";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  answer: (status: number, body: unknown) => void;
}

// Holds every invoke until the test answers it.
function heldServer() {
  const calls: Call[] = [];
  const fetch = vi.fn(
    (url: string, init: RequestInit = {}) =>
      new Promise<Response>((resolve) => {
        if (url.includes("/__ipc/events")) return; // the event stream never opens here
        const { cmd, args } = JSON.parse(String(init.body));
        calls.push({ cmd, args, answer: (status, body) => resolve(new Response(JSON.stringify(body), { status })) });
      }),
  );
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
  const next = async (cmd: string) => {
    await vi.waitFor(() => expect(calls.some((c) => c.cmd === cmd)).toBe(true));
    const i = calls.findIndex((c) => c.cmd === cmd);
    return calls.splice(i, 1)[0];
  };
  return { calls, next };
}

const pack = (strings: Record<string, string>) => ({ id: "x", name: "X", strings });

afterEach(() => {
  closeEventStream();
  setIpcContext(null);
  setLanguage(EN_US, null);
  onLanguageChosen({ id: EN_US });
});

describe("applying a language", () => {
  it("applies only the answer of the latest choice", async () => {
    const server = heldServer();
    const first = applyLanguageId("aa-AA");
    const second = applyLanguageId("bb-BB");
    const a = await server.next("language_load");
    const b = await server.next("language_load");
    expect([a.args.id, b.args.id]).toEqual(["aa-AA", "bb-BB"]);
    b.answer(200, pack({ "language.title": "B" }));
    await second;
    a.answer(200, pack({ "language.title": "A" }));
    await first;
    expect(currentLanguage()).toBe("bb-BB");
    expect(text("language.title")).toBe("B");
  });

  it("goes back to English at once, dropping a load still under way", async () => {
    const server = heldServer();
    const loading = applyLanguageId("aa-AA");
    await applyLanguageId("");
    expect(currentLanguage()).toBe(EN_US);
    (await server.next("language_load")).answer(200, pack({ "language.title": "A" }));
    await loading;
    expect(currentLanguage()).toBe(EN_US);
    expect(text("language.title")).toBe("Language");
  });

  it("names the chosen language with the English texts when its pack cannot be loaded, and says so", async () => {
    const server = heldServer();
    const stopShowing = startNotifications();
    windowNotifications.set(EMPTY_STATE);
    const loading = applyLanguageId("zz-ZZ");
    (await server.next("language_load")).answer(400, {
      error: { kind: "languageNotFound", message: "there is no language pack 'zz-ZZ'", data: { "0": "zz-ZZ" } },
    });
    await loading;
    stopShowing();
    expect(currentLanguage()).toBe("zz-ZZ");
    expect(text("language.title")).toBe("Language");
    expect(windowNotifications.get().message).toMatch(/^The language pack zz-ZZ could not be loaded: /);
  });

  it("stores a choice and announces it only once it is stored", async () => {
    const server = heldServer();
    const choosing = chooseLanguage("es-ES");
    (await server.next("language_load")).answer(200, pack({ "language.title": "Idioma" }));
    const set = await server.next("language_set");
    expect(set.args).toEqual({ id: "es-ES" });
    expect(server.calls.some((c) => c.cmd === "__emit")).toBe(false);
    set.answer(200, null);
    const emitted = await server.next("__emit");
    expect(emitted.args).toEqual({ event: "tarnwick://settings/language-chosen", payload: { id: "es-ES" } });
    emitted.answer(200, null);
    await choosing;
    expect(text("language.title")).toBe("Idioma");
  });

  it("follows another window's choice unless it is already shown or on its way", async () => {
    const server = heldServer();
    onLanguageChosen({ id: "es-ES" });
    onLanguageChosen({ id: "es-ES" });
    (await server.next("language_load")).answer(200, pack({ "language.title": "Idioma" }));
    await vi.waitFor(() => expect(currentLanguage()).toBe("es-ES"));
    onLanguageChosen({ id: "es-ES" });
    onLanguageChosen({ id: "" });
    expect(currentLanguage()).toBe(EN_US);
    expect(server.calls).toEqual([]);
  });
});

describe("start-up of a root view", () => {
  it("lists the packs and applies the stored choice", async () => {
    const server = heldServer();
    const stop = startLanguages();
    (await server.next("languages_list")).answer(200, [{ id: "es-ES", name: "Español", shipped: true }]);
    (await server.next("language_get")).answer(200, { id: "es-ES" });
    (await server.next("language_load")).answer(200, pack({ "language.title": "Idioma" }));
    await vi.waitFor(() => expect(text("language.title")).toBe("Idioma"));
    expect(languagePacks()).toEqual([{ id: "es-ES", name: "Español", shipped: true }]);
    stop();
  });

  it("keeps a choice made while the stored one was being asked for", async () => {
    const server = heldServer();
    const stop = startLanguages();
    (await server.next("languages_list")).answer(200, []);
    const asked = await server.next("language_get");
    await applyLanguageId(EN_US);
    asked.answer(200, { id: "es-ES" });
    await new Promise((r) => setTimeout(r, 20));
    expect(server.calls.filter((c) => c.cmd === "language_load")).toEqual([]);
    expect(currentLanguage()).toBe(EN_US);
    stop();
  });
});

describe("the pack list", () => {
  it("keeps well-formed entries and shows an empty list for a failure or a non-list", async () => {
    const server = heldServer();
    let loading = reloadLanguagePacks();
    (await server.next("languages_list")).answer(200, [
      { id: "es-ES", name: "Español", shipped: true },
      { id: "broken", name: "", shipped: false, problem: "expected value at line 1 column 1" },
      { name: "no id" },
    ]);
    await loading;
    expect(languagePacks()).toEqual([
      { id: "es-ES", name: "Español", shipped: true },
      { id: "broken", name: "", shipped: false, problem: "expected value at line 1 column 1" },
    ]);
    loading = reloadLanguagePacks();
    (await server.next("languages_list")).answer(200, { not: "a list" });
    await loading;
    expect(languagePacks()).toEqual([]);

    const stopShowing = startNotifications();
    windowNotifications.set(EMPTY_STATE);
    loading = reloadLanguagePacks();
    (await server.next("languages_list")).answer(200, [{ id: "es-ES", name: "Español" }]);
    await loading;
    loading = reloadLanguagePacks();
    (await server.next("languages_list")).answer(400, { error: { kind: "io", message: "the folder is gone" } });
    await loading;
    stopShowing();
    expect(languagePacks()).toEqual([]);
    expect(windowNotifications.get().message).toBe("The language packs could not be listed: the folder is gone");
  });
});
