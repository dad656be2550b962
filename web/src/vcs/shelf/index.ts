export { ShelfHost } from "./ShelfHost";
export { openStashDialog, openUnstashDialog, openShelveDialog, showShelf, openCreatePatch } from "./open";
export { applyPatchFromFile, applyPatchFromClipboard } from "./patch";
export {
  deleteSelectedShelf,
  refreshShelves,
  renameSelectedShelf,
  selectedShelfNode,
  unshelveSelected,
} from "./selection";
export { StashView, ShelfView, StashesAndShelves, useShelfCounts } from "./Tabs";
