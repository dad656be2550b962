// The view page's changes to the view record, which keeps only what differs from the defaults.
import { sizesOffered, withScopeField, withTheme, type ScopeName, type ViewRecord } from "../../view";

// An empty choice (the tasks area's "The application's") removes the family.
export function viewWithFamily(view: ViewRecord, area: ScopeName, family: string): ViewRecord {
  return withScopeField(view, area, "family", family === "" ? undefined : family);
}

// A size the area does not offer counts as none.
export function viewWithSize(view: ViewRecord, area: ScopeName, size: string): ViewRecord {
  const n = Number(size);
  return withScopeField(view, area, "size", size !== "" && sizesOffered(area).includes(n) ? n : undefined);
}

// Null when the theme is the current one: pressing it again changes nothing.
export function viewWithThemeChoice(view: ViewRecord, theme: "light" | "dark"): ViewRecord | null {
  const current = view.theme === "dark" ? "dark" : "light";
  return theme === current ? null : withTheme(view, theme);
}
