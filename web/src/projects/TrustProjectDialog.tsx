// "Trust Project…" asked from elsewhere in the window (a language server held back by the trust mark):
// the window's project is trusted once the user confirms; the answer says whether it was.
import { useState } from "react";
import { Confirm } from "../components";
import { showFailure } from "../floor/notifications";
import { text, useCurrentLanguage } from "../i18n";
import { Store, useStore } from "../state";
import { windowState } from "../windows/context";
import { projectTrustSet } from "./api";
import { projectById } from "./store";

interface Asking {
  root: string;
  title: string;
  resolve: (trusted: boolean) => void;
}

const asking = new Store<Asking | null>(null);

// `title` is the question's: "Trust Project…" by default, "Trust this folder?" before a build or a
// run the folder's repositories would start.
export function askTrustProject(title: string = text("projects.trust.project")): Promise<boolean> {
  const root = projectById(windowState.get().context.projectId)?.root;
  if (!root) return Promise.resolve(false);
  asking.get()?.resolve(false);
  return new Promise((resolve) => asking.set({ root, title, resolve }));
}

export function TrustProjectDialog() {
  useCurrentLanguage();
  const ask = useStore(asking);
  const [busy, setBusy] = useState(false);
  if (!ask) return null;
  const done = (trusted: boolean) => {
    setBusy(false);
    if (asking.get() === ask) asking.set(null);
    ask.resolve(trusted);
  };
  const trust = () => {
    setBusy(true);
    projectTrustSet(ask.root, true).then(
      () => done(true),
      (e: unknown) => {
        showFailure(e);
        done(false);
      },
    );
  };
  return (
    <Confirm
      title={ask.title}
      message={text("projects.trust.body", { folder: ask.root })}
      confirmLabel={text("projects.trust.accept")}
      busy={busy}
      onCancel={() => done(false)}
      onConfirm={trust}
    />
  );
}
