// "Open as Text": the tab's file in the text editor instead of its viewer.
import { Button } from "../components";
import { text } from "../i18n";
import { openInEditor } from "./area";
import type { ViewerProps } from "./viewers";

export function OpenAsText({
  threadId,
  root,
  path,
  groupId,
}: Pick<ViewerProps, "threadId" | "root" | "path" | "groupId">) {
  return (
    <Button
      size="sm"
      onClick={() => openInEditor(threadId, root, path, { group: groupId, asText: true, explicit: true })}
    >
      {text("editor.viewers.openAsText")}
    </Button>
  );
}
