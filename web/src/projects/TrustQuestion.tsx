// "Trust this folder?": asked once when the window shows a project whose folder is not trusted.
// Until trusted, the repositories' own programs do not run. Asked on the status bar, over nothing:
// the window works untrusted too, and a declined folder is not asked about again in this window.
import { useEffect, useState } from "react";
import { Button } from "../components";
import { showFailure } from "../floor/notifications";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { projectTrustSet } from "./api";
import { useShownProject } from "./shown";
import { folderTrusted, trustedFolders, watchTrust } from "./trust";
import "./trust.css";

// The roots asked about in this window, whatever the answer.
const asked = new Set<string>();

export function TrustQuestion() {
  useCurrentLanguage();
  useEffect(() => watchTrust(), []);
  const project = useShownProject();
  const folders = useStore(trustedFolders);
  const [answered, setAnswered] = useState(0);
  const root = project?.root;
  if (!root || folders === null || asked.has(root) || folderTrusted(folders, root)) return null;
  const body = text("projects.trust.body", { folder: root });
  const answer = (trust: boolean) => {
    asked.add(root);
    setAnswered(answered + 1);
    if (trust) projectTrustSet(root, true).catch(showFailure);
  };
  return (
    <span
      role="group"
      aria-label={text("projects.trust.title")}
      aria-description={body}
      className="frame-status-item frame-status-keep projects-trust"
    >
      <strong data-tooltip={`${text("projects.trust.title")}\n${body}`}>{text("projects.trust.title")}</strong>
      <Button size="sm" variant="primary" onClick={() => answer(true)}>
        {text("projects.trust.accept")}
      </Button>
      <Button size="sm" onClick={() => answer(false)}>
        {text("projects.trust.decline")}
      </Button>
    </span>
  );
}
