// Closing a project whose threads still have work going: what would end, and "End and Close".
import { Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { closeProject, liveClose } from "./store";

export function LiveCloseDialog() {
  const refused = useStore(liveClose);
  if (!refused) return null;
  const cancel = () => liveClose.set(null);
  return (
    <Confirm
      title={text("project.liveConfirm.title")}
      message={text("project.liveConfirm.body")}
      paths={refused.live}
      confirmLabel={text("project.liveConfirm.action")}
      destructive
      onCancel={cancel}
      onConfirm={() => {
        cancel();
        closeProject(refused.id, true);
      }}
    />
  );
}
