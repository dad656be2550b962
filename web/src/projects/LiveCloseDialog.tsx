// Closing a project whose threads still have work going: what would end, and "End and Close".
import { Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { closeProject, liveClose, projectsState } from "./store";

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

// A close refused for live work: the refusal, what would end, and "End and Close".
export function LiveCloseDialog() {
  const refused = useStore(liveClose);
  const { listed } = useStore(projectsState);
  if (!refused) return null;
  const cancel = () => liveClose.set(null);
  const name = listed.find((p) => p.id === refused.id)?.name;
  return (
    <Confirm
      title={name ? text("project.closeOf", { name }) : text("project.close")}
      message={refused.message}
      paths={refused.live}
      confirmLabel={text("project.endAndClose")}
      destructive
      onCancel={cancel}
      onConfirm={() => {
        cancel();
        closeProject(refused.id, true);
      }}
    />
  );
}
