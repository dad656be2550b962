// Stashes, the shelf and patches: their tabs, dialogs and entry points.
export type { PatchOrigin } from "./store";
export { ShelfHost } from "./ShelfHost";
export { openStashDialog, openUnstashDialog, openShelveDialog, showShelf, showStashes, openCreatePatch } from "./open";
export { applyPatchFromFile, applyPatchFromClipboard } from "./patch";
export {
  deleteSelectedShelf,
  refreshShelves,
  renameSelectedShelf,
  selectedShelfNode,
  unshelveSelected,
} from "./selection";
export { StashView, ShelfView, StashesAndShelves, useShelfCounts } from "./Tabs";
