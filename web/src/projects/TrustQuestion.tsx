// "Trust this folder?": asked once when the window shows a project whose folder is not trusted.
// Until trusted, the repositories' own programs do not run. Not modal: the window works untrusted
// too, and a declined folder is not asked about again in this window.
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
  const answer = (trust: boolean) => {
    asked.add(root);
    setAnswered(answered + 1);
    if (trust) projectTrustSet(root, true).catch(showFailure);
  };
  return (
    <section role="alertdialog" aria-label={text("projects.trust.title")} className="projects-trust">
      <strong>{text("projects.trust.title")}</strong>
      <p className="projects-trust-body">{text("projects.trust.body", { folder: root })}</p>
      <div className="projects-trust-actions">
        <Button onClick={() => answer(false)}>{text("projects.trust.decline")}</Button>
        <Button variant="primary" onClick={() => answer(true)}>
          {text("projects.trust.accept")}
        </Button>
      </div>
    </section>
  );
}
