// How much of the stage's height the editor area takes, kept per project with the window's UI
// state: a share of the height, or all of it (the session view then has none).
import { toolWindowScope } from "../floor/toolWindows";
import { Store } from "../state";
import type { EditorAreaSize } from "../uistate/record";
import { restoredUiState, updatePanelSizes } from "../uistate/store";

interface AreaSize {
  // The share of the stage's height, 0..1.
  share: number;
  full: boolean;
}

const DEFAULT_SHARE = 0.5;
// The least share a drag leaves the editor; a drag this close to the top gives it the whole height.
export const MIN_SHARE = 0.1;
export const FULL_FROM = 0.97;

export const areaSize = new Store<AreaSize>({ share: DEFAULT_SHARE, full: false });

// Every project's size as the window knows it; a project without one gets the default.
let kept: Record<string, EditorAreaSize> = {};

function clampShare(share: number): number {
  return Number.isFinite(share) ? Math.min(1, Math.max(MIN_SHARE, share)) : DEFAULT_SHARE;
}

function take(next: AreaSize): void {
  areaSize.set(next);
  const project = toolWindowScope.get();
  if (project === null) return;
  kept = { ...kept, [project]: { share: next.share, ...(next.full ? { full: true } : {}) } };
  updatePanelSizes({ editorAreas: kept });
}

// `before`: the share to go back to from the whole height (a drag's share where it started).
export function setAreaShare(share: number, before = areaSize.get().share): void {
  take(share >= FULL_FROM ? { share: clampShare(before), full: true } : { share: clampShare(share), full: false });
}

export function toggleFullHeight(): void {
  const now = areaSize.get();
  take({ ...now, full: !now.full });
}

function shown(): void {
  const project = toolWindowScope.get();
  const size = project === null ? undefined : kept[project];
  areaSize.set(
    size ? { share: clampShare(size.share), full: size.full === true } : { share: DEFAULT_SHARE, full: false },
  );
}

let restored = false;

// The sizes come back with the window's UI state, once; the project shown picks its own.
export function startAreaSize(): () => void {
  const restore = () => {
    const members = restoredUiState.get();
    if (!members || restored) return;
    restored = true;
    kept = { ...members.panelSizes.editorAreas };
    shown();
  };
  restore();
  const stops = [restoredUiState.subscribe(restore), toolWindowScope.subscribe(shown)];
  return () => stops.forEach((stop) => stop());
}
