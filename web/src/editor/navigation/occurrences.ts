// Next and Previous Occurrence step through the results window in use: the one whose results came
// last or that the user last worked in, else the first shown of them (Find Usages before the
// hierarchies).
interface ResultsWindow {
  shown(): boolean;
  // Selects and opens the next (1) or previous (-1) result; false when there is none.
  step(direction: 1 | -1): boolean;
}

const windows = new Map<string, ResultsWindow>();
let active: string | null = null;

export function registerResultsWindow(id: string, window: ResultsWindow): void {
  windows.set(id, window);
}

export function markActiveResults(id: string): void {
  active = id;
}

// The window the step goes to, by its id.
/** @testOnly */
export function resultsWindowInUse(): string | null {
  const current = active ? windows.get(active) : undefined;
  if (active && current?.shown()) return active;
  for (const [id, w] of windows) if (w.shown()) return id;
  return null;
}

export function stepOccurrence(direction: 1 | -1): boolean {
  const id = resultsWindowInUse();
  return id ? (windows.get(id)?.step(direction) ?? false) : false;
}
