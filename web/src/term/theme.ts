// The panes' colours from the theme's tokens: background, text, caret, selection, the sixteen ANSI
// colours (red, green, yellow and blue fall back to the status colours), and the find highlights.
import type { ITheme } from "@xterm/xterm";
import { TERMINAL_THEMES } from "../sessions/terminal";

const ANSI = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const;
const STATUS: Partial<Record<(typeof ANSI)[number], string>> = {
  red: "--tk-destructive",
  green: "--tk-ok",
  yellow: "--tk-warn",
  blue: "--tk-info",
};

type Read = (token: string) => string;

export function isDark(): boolean {
  return document.documentElement.dataset.theme === "dark";
}

export function cssTokens(): Read {
  const style = getComputedStyle(document.documentElement);
  return (token) => style.getPropertyValue(token).trim();
}

export function terminalTheme(read: Read, dark: boolean): ITheme {
  const base = TERMINAL_THEMES[dark ? "dark" : "light"];
  const of = (token: string, fallback?: string) => read(token) || fallback;
  const theme: Record<string, string | undefined> = {
    background: of("--tk-editor-bg", base.background),
    foreground: of("--tk-editor-fg", base.foreground),
    cursor: of("--tk-editor-caret", base.cursor),
    selectionBackground: of("--tk-editor-selection", base.selectionBackground),
  };
  for (const name of ANSI) {
    const cap = name[0].toUpperCase() + name.slice(1);
    const status = STATUS[name] ? read(STATUS[name]!) : "";
    theme[name] = of(`--tk-terminal-ansi-${name}`, status || undefined);
    theme[`bright${cap}`] = of(`--tk-terminal-ansi-bright-${name}`, status || undefined);
  }
  for (const k of Object.keys(theme)) if (theme[k] === undefined) delete theme[k];
  return theme as ITheme;
}

// The find bar's marks: every match, and the current one.
export function findColors(read: Read, dark: boolean): { match: string; current: string } {
  return {
    match: read("--tk-editor-search") || (dark ? "#5a4a14" : "#f2e6a4"),
    current: read("--tk-editor-search-current") || (dark ? "#a57c00" : "#f5c200"),
  };
}
