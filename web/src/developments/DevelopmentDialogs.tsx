// The open development dialog, and the window's following of its developments while it is mounted.
import { useEffect } from "react";
import { lazyView } from "../floor/lazyView";
import { useStore } from "../state";
import { developmentDialog, openDevelopmentDialog, startDevelopments } from "./store";
import "./developments.css";

// Each dialog comes with its first opening.
const CreateDevelopmentDialog = lazyView(() =>
  import("./CreateDevelopmentDialog").then((m) => m.CreateDevelopmentDialog),
);
const LaunchDialog = lazyView(() => import("./LaunchDialog").then((m) => m.LaunchDialog));
const PiecesDialog = lazyView(() => import("./PiecesDialog").then((m) => m.PiecesDialog));
const ProposeDialog = lazyView(() => import("./ProposeDialog").then((m) => m.ProposeDialog));
const RetireDialog = lazyView(() => import("./RetireDialog").then((m) => m.RetireDialog));
const WrapDialog = lazyView(() => import("./WrapDialog").then((m) => m.WrapDialog));

export function DevelopmentDialogs() {
  useEffect(startDevelopments, []);
  const dialog = useStore(developmentDialog);
  const close = () => openDevelopmentDialog(null);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "create":
      return <CreateDevelopmentDialog projectId={dialog.projectId} onClose={close} />;
    case "pieces":
      return <PiecesDialog development={dialog.development} onClose={close} />;
    case "launch":
      return (
        <LaunchDialog
          entry={{ kind: "menu", projectId: dialog.projectId, development: dialog.development, setId: dialog.setId }}
          onClose={close}
        />
      );
    case "doTask":
      return <LaunchDialog entry={{ kind: "task", projectId: dialog.projectId, task: dialog.task }} onClose={close} />;
    case "wrap":
      return <WrapDialog projectId={dialog.projectId} thread={dialog.thread} onClose={close} />;
    case "propose":
      return <ProposeDialog projectId={dialog.projectId} development={dialog.development} onClose={close} />;
    case "retire":
      return <RetireDialog projectId={dialog.projectId} development={dialog.development} onClose={close} />;
  }
}
