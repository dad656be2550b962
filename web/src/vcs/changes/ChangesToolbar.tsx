// The local changes view's toolbar: refresh, commit, rollback, new changelist, shelve and the view
// options.
import { IconButton } from "../../components";
import { text } from "../../i18n";
import { openCommitSurface } from "../commit/surface";
import { openShelveDialog } from "../shelf/open";
import { changesDialog, refreshNow } from "./actions";
import { filesOf, pathsOf } from "./changesMenus";
import type { TreeNode } from "./tree";

export function ChangesToolbar({
  mode,
  selectedNodes,
  onRollback,
  onViewMenu,
}: {
  mode: "commit" | "local";
  selectedNodes: readonly TreeNode[];
  onRollback: (paths: readonly string[] | null) => void;
  onViewMenu: (at: { x: number; y: number }) => void;
}) {
  return (
    <div className="vcs-changes-toolbar" role="toolbar" aria-label={text("vcs.changes.label")}>
      <IconButton icon="refresh" size="sm" label={text("vcs.refresh")} onClick={refreshNow} />
      {mode === "local" && (
        <IconButton icon="toolwindow-commit" size="sm" label={text("vcs.commitEllipsis")} onClick={openCommitSurface} />
      )}
      <IconButton
        icon="restart"
        size="sm"
        label={text("vcs.menu.rollback")}
        onClick={() =>
          onRollback(
            selectedNodes.length > 0
              ? pathsOf(selectedNodes).concat(
                  selectedNodes
                    .filter((n) => n.kind === "group" || n.kind === "repo")
                    .flatMap((n) => n.files.map((f) => f.path)),
                )
              : null,
          )
        }
      />
      {mode === "local" && (
        <IconButton
          icon="plus"
          size="sm"
          label={text("vcs.changelist.newButton")}
          onClick={() => changesDialog.set({ kind: "newList", move: [] })}
        />
      )}
      <IconButton
        icon="folder"
        size="sm"
        label={text("vcs.menu.shelve")}
        onClick={() =>
          openShelveDialog(selectedNodes.length > 0 ? filesOf(selectedNodes).map((f) => f.path) : undefined)
        }
      />
      <IconButton
        icon="more"
        size="sm"
        label={text("vcs.view.title")}
        onClick={(e) => onViewMenu({ x: e.clientX, y: e.clientY })}
      />
    </div>
  );
}
