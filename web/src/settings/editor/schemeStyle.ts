// The editor colour scheme of this window: a built-in scheme as the root's attribute, a custom
// scheme's colours and the chosen scheme's overrides as variables in one style element, all from the
// global settings as the window last read them.
import { applyEditorScheme } from "../../view";
import { globalSetting, globalSettings, type GlobalSettingsState } from "../store";
import { BUILT_IN_SCHEMES, customSchemes, roleOverrides, schemeVariables } from "./rules";

const SCHEME_STYLE_ID = "tk-editor-color-scheme";

// Both roots, above the theme's and the built-in schemes' own rules.
function schemeCss(variables: readonly [string, string][]): string {
  if (variables.length === 0) return "";
  const body = variables.map(([n, v]) => `  ${n}: ${v.replace(/[;{}<>]/g, "")};`).join("\n");
  const root = `:root:root:root,\n:root:root:root[data-theme="dark"] {\n${body}\n}\n`;
  // In an editor a bold role is drawn in the editor's bold weight and a plain one in its main
  // weight; both are the editor element's own variables, so they are read there.
  const weights = variables
    .filter(([n, v]) => n.endsWith("-bold") && (v === "bold" || v === "normal"))
    .map(([n, v]) => `  ${n}: var(${v === "bold" ? "--cm-bold-weight, 700" : "--cm-font-weight, 400"});`);
  return weights.length === 0 ? root : `${root}.cm-editor.cm-editor {\n${weights.join("\n")}\n}\n`;
}

/** @testOnly */
export function schemeOf(state: GlobalSettingsState): { builtIn: string; css: string } {
  const id = globalSetting(state, "editor.colorScheme");
  const chosen = typeof id === "string" ? id : "theme-default";
  const custom = customSchemes(globalSetting(state, "editor.customSchemes"))[chosen] ?? null;
  const builtIn = BUILT_IN_SCHEMES.some(([b]) => b === chosen) ? chosen : "default";
  const overrides = roleOverrides(globalSetting(state, "editor.colorOverrides"), chosen);
  return { builtIn, css: schemeCss(schemeVariables(custom, overrides)) };
}

export function applySchemeOf(state: GlobalSettingsState): void {
  if (state.answer === null) return;
  const { builtIn, css } = schemeOf(state);
  applyEditorScheme(builtIn);
  let style = document.getElementById(SCHEME_STYLE_ID);
  if (!style) {
    style = document.createElement("style");
    style.id = SCHEME_STYLE_ID;
    document.head.appendChild(style);
  }
  if (style.textContent !== css) style.textContent = css;
}

// Once a page: a workbench window follows it from its start, a settings window with its pages.
let following = false;

export function followEditorScheme(): void {
  if (following || typeof document === "undefined") return;
  following = true;
  const apply = () => applySchemeOf(globalSettings.get());
  apply();
  globalSettings.subscribe(apply);
}
