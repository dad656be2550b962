// Sizes of resizable dialogs: the minimum, the first size, and the sizes kept per id for the life of
// the page.
export interface Size {
  width: number;
  height: number;
}

export const MIN_DIALOG_HEIGHT = 384;
const WINDOW_MARGIN = 64;

const kept = new Map<string, Size>();

/** @testOnly */
export function keptDialogSize(id: string): Size | undefined {
  return kept.get(id);
}

export function keepDialogSize(id: string, size: Size): void {
  kept.set(id, { ...size });
}

/** @testOnly */
export function forgetDialogSizesForTests(): void {
  kept.clear();
}

export function minDialogWidth(windowWidth: number): number {
  return Math.max(0, Math.min(544, windowWidth - WINDOW_MARGIN));
}

function widthUnits(id: string): number {
  if (id === "profiles") return 62;
  if (id === "pendingTasks") return 48;
  return 34;
}

export function clampDialogSize(size: Size, windowWidth: number, windowHeight: number): Size {
  const minW = minDialogWidth(windowWidth);
  const maxW = Math.max(minW, windowWidth);
  const maxH = Math.max(MIN_DIALOG_HEIGHT, windowHeight);
  return {
    width: Math.min(maxW, Math.max(minW, Math.round(size.width))),
    height: Math.min(maxH, Math.max(MIN_DIALOG_HEIGHT, Math.round(size.height))),
  };
}

export function initialDialogSize(id: string, windowWidth: number, windowHeight: number, askedWidth?: number): Size {
  const saved = kept.get(id);
  if (saved) return clampDialogSize(saved, windowWidth, windowHeight);
  const minW = minDialogWidth(windowWidth);
  let height = Math.round(0.76 * windowHeight);
  if (id === "profiles") height = Math.min(height, 620);
  const width =
    askedWidth !== undefined
      ? Math.max(minW, Math.min(askedWidth, windowWidth - WINDOW_MARGIN))
      : Math.max(minW, Math.min(widthUnits(id) * 16, windowWidth - WINDOW_MARGIN));
  return { width, height: Math.max(MIN_DIALOG_HEIGHT, height) };
}
