// A project's name or path with the characters a search matched marked.
import type { ReactNode } from "react";

export function Highlighted({ value, at }: { value: string; at: readonly number[] }) {
  if (at.length === 0) return <>{value}</>;
  const set = new Set(at);
  const parts: ReactNode[] = [];
  for (let i = 0; i < value.length; i++) {
    parts.push(
      set.has(i) ? (
        <mark key={i} className="welcome-match">
          {value[i]}
        </mark>
      ) : (
        value[i]
      ),
    );
  }
  return <>{parts}</>;
}

// The reveal entry's label by the platform the web view reports.
export function revealLabel(textOf: (key: string) => string): string {
  const platform = globalThis.navigator?.platform ?? "";
  if (/Mac/i.test(platform)) return textOf("welcome.row.reveal");
  if (/Win/i.test(platform)) return textOf("welcome.row.revealExplorer");
  return textOf("welcome.row.revealFiles");
}
