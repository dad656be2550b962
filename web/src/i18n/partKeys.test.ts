// A language pack written against the keys the texts are known by elsewhere rewords the texts the
// page shows under its own keys, and the other way round.
import { afterEach, describe, expect, it } from "vitest";
import { catalog, EN_US } from "./catalog";
import { setLanguage, text } from "./language";
import { KEY_ALIASES } from "./partKeys";

afterEach(() => setLanguage(EN_US, null));

describe("catalog keys known by two names", () => {
  it("holds every text under both of its keys", () => {
    const missing = Object.entries(KEY_ALIASES).filter(
      ([named, ours]) => catalog[ours] === undefined || catalog[named] === undefined,
    );
    expect(missing).toEqual([]);
  });

  it.each([
    // The action titles, the editor panels, the Vim widget, its settings page and its strokes.
    ["editor.action.goToImplementation", "keymap.action.GotoImplementation", "Ir a la implementación"],
    ["editor.action.deleteLine", "keymap.action.EditorDeleteLine", "Borrar línea"],
    ["editor.panel.placeholder", "toolwindow.editorPanels.empty", "Nada que mostrar todavía."],
    ["editor.vim.widget.titleOff", "editor.vim.status.tooltipOff", "Vim (desactivado)"],
    ["editorSettings.vim.rcFile", "editor.vim.page.configFile", "Archivo de configuración"],
    ["editor.vim.key.deleteWord", "editor.vim.meaning.deleteTheWordBeforeTheCaret", "Borrar la palabra"],
    // The editor settings pages and the agent profiles dialog.
    ["editorPages.general.relativeToTheMarkdownFile", "editorPages.general.imageFolderHint", "Relativa al archivo"],
    ["profile.summary.notTested", "profile.mcpIntegration.summary.notTested", "Sin probar"],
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
  });
});
