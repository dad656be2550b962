// Closing a project whose threads still have work going: what would end, and "End and Close".
import { Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { closeProject, liveClose } from "./store";

// The question itself, also asked when a project replaces this window's one.
export function LiveWorkConfirm({
  live,
  onCancel,
  onConfirm,
}: {
  live: readonly string[];
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Confirm
      title={text("project.liveConfirm.title")}
      message={text("project.liveConfirm.body")}
      paths={live}
      confirmLabel={text("project.liveConfirm.action")}
      destructive
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}

export function LiveCloseDialog() {
  const refused = useStore(liveClose);
  if (!refused) return null;
  const cancel = () => liveClose.set(null);
  return (
    <LiveWorkConfirm
      live={refused.live}
      onCancel={cancel}
      onConfirm={() => {
        cancel();
        closeProject(refused.id, true);
      }}
    />
  );
}
