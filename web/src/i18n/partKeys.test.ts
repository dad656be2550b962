// A language pack written against the keys the texts are known by elsewhere rewords the texts the
// page shows under its own keys, and the other way round.
import { afterEach, describe, expect, it } from "vitest";
import { catalog, EN_US } from "./catalog";
import { setLanguage, text } from "./language";
import { KEY_ALIASES, KEY_GROUPS } from "./partKeys";

afterEach(() => setLanguage(EN_US, null));

const pairsOf = (group: string) => Object.entries(KEY_GROUPS[group]);

describe("catalog keys known by two names", () => {
  it("holds every text under both of its keys", () => {
    const missing = Object.entries(KEY_ALIASES).filter(
      ([named, ours]) => catalog[ours] === undefined || catalog[named] === undefined,
    );
    expect(missing).toEqual([]);
  });

  it("gives each pack key one text, and never names one of the page's own keys as a pack key", () => {
    const named = Object.values(KEY_GROUPS).flatMap((group) => Object.keys(group));
    expect(named.filter((key, i) => named.indexOf(key) !== i)).toEqual([]);
    const ours = new Set(Object.values(KEY_ALIASES));
    expect(named.filter((key) => ours.has(key))).toEqual([]);
  });

  it.each(Object.keys(KEY_GROUPS))("a pack keyed as %s texts are known rewords every one of them", (group) => {
    const pack = Object.fromEntries(pairsOf(group).map(([named]) => [named, `«${named}»`]));
    setLanguage("es-ES", pack);
    const unchanged = pairsOf(group).filter(([named, ours]) => {
      // A page key that two pack keys name takes the first one's word.
      const first = pairsOf(group).find(([, o]) => o === ours)![0];
      return text(ours) !== `«${first}»` || text(named) !== `«${named}»`;
    });
    expect(unchanged).toEqual([]);
  });

  it.each([
    // One pair of each kind: the pack names the page's key, or the other one, or both.
    ["editor.action.goToImplementation", "keymap.action.GotoImplementation", "Ir a la implementación"],
    ["editor.vim.key.deleteWord", "editor.vim.meaning.deleteTheWordBeforeTheCaret", "Borrar la palabra"],
    ["editorPages.general_editorTabs.showFileExtension", "editorPages.tabs.showExtension", "Mostrar la extensión"],
    ["profile.summary.notTested", "profile.mcpIntegration.summary.notTested", "Sin probar"],
    ["settings.page.codeStyle_other", "editorPages.page.codeStyleOther", "Otros tipos de archivo"],
    ["thread.drovikNoExe", "identifierRun.whyNoExe", "No hay ejecutable de Drovikar"],
    ["vcs.conflicts.acceptYours", "editor.vcs.merge.acceptYours", "Aceptar la tuya"],
  ])("a pack's %s rewords %s", (named, ours, wording) => {
    setLanguage("es-ES", { [named]: wording });
    expect(text(ours)).toBe(wording);
    expect(text(named)).toBe(wording);
    // The page's own key, when the pack gives it, stays the pack's word for it.
    setLanguage("es-ES", { [named]: wording, [ours]: "propio" });
    expect(text(ours)).toBe("propio");
    setLanguage("es-ES", { [ours]: wording });
    expect(text(named)).toBe(wording);
  });

  it("keeps the English text of both keys without a pack", () => {
    expect(text("editor.action.goToImplementation")).toBe(catalog["keymap.action.GotoImplementation"]);
    expect(text("editorPages.general_smartKeys.insertPairQuote")).toBe("Insert pair quote");
    expect(text("settings.page.codeStyle_other")).toBe("Other File Types");
  });
});
