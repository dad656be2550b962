import { afterEach, describe, expect, it } from "vitest";
import { EN_US } from "../i18n";
import { setLanguage } from "../i18n/language";
import { bootText } from "./texts";

afterEach(() => setLanguage(EN_US, null));

describe("the boot's texts", () => {
  it("come from the catalog: a pack translates them, and one that lacks a key shows the English", () => {
    setLanguage("es-ES", { "crash.title": "La interfaz se cayó" });
    expect(bootText("crash.title")).toBe("La interfaz se cayó");
    expect(bootText("crash.reload")).toBe("Reload the Window");
    expect(bootText("splash.readingThreads")).toBe("Reading the thread catalog…");
  });
});
