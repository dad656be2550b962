// The branch popup and the window's branch dialog: the popup is drawn at once, the dialogs' script
// comes with the first one opened.
import { useEffect, useMemo } from "react";
import { lazyView } from "../../floor/lazyView";
import { useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { scopeChangeListeners } from "../refresh";
import { vcsState } from "../state";
import { BranchesPopup, closePopup } from "./BranchesPopup";
import { branchDialog, closeBranchDialog, type BranchDialog } from "./ops";
// The widget's, the popup's and the dialogs' look.
import "./branches.css";

const OpenDialog = lazyView<{ dialog: BranchDialog }>(() => import("./BranchDialogs").then((m) => m.OpenDialog));

export function BranchDialogsHost() {
  useCurrentLanguage();
  // A change of scope dismisses the popup and the open dialog.
  useEffect(() => {
    const dismiss = () => {
      closePopup();
      closeBranchDialog();
    };
    scopeChangeListeners.add(dismiss);
    return () => {
      scopeChangeListeners.delete(dismiss);
    };
  }, []);
  const dialog = useStore(branchDialog);
  const roots = useStore(vcsState).roots;
  // A dialog of a repository that left the scope closes.
  const stale = useMemo(() => {
    if (!dialog) return false;
    const repos =
      "repos" in dialog
        ? dialog.repos
        : "repo" in dialog
          ? [dialog.repo]
          : "source" in dialog && "repo" in dialog.source
            ? [dialog.source.repo]
            : [];
    return repos.some((r) => !roots.includes(r));
  }, [dialog, roots]);
  useEffect(() => {
    if (stale) closeBranchDialog();
  }, [stale]);
  return (
    <>
      <BranchesPopup />
      {dialog && !stale && <OpenDialog key={dialog.kind} dialog={dialog} />}
    </>
  );
}
