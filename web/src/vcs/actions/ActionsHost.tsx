// The dialogs of the actions themselves: Go to Hash/Branch/Tag and the comparisons they open.
import { useState } from "react";
import { Button, Dialog, Field, Input } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { ComparisonDialog, CompareWithRevision } from "../diff/CompareDialog";
import { revealRevision } from "../log/logStore";
import { actionDialog } from "./store";

const close = () => actionDialog.set(null);

function GoToRefDialog({ repo }: { repo: string }) {
  const [value, setValue] = useState("");
  const [error, setError] = useState<string | null>(null);
  const go = () => {
    const ref = value.trim();
    if (ref === "") return setError(text("vcs.dialog.valueEmpty"));
    close();
    void revealRevision(repo, ref);
  };
  return (
    <Dialog
      title={text("vcs.action.goToRef")}
      onClose={close}
      footer={
        <>
          <Button onClick={close}>{text("vcs.cancel")}</Button>
          <Button variant="primary" onClick={go}>
            {text("vcs.ok")}
          </Button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          go();
        }}
      >
        <Field label={text("vcs.action.goToRef")} htmlFor="vcs-go-to-ref" error={error}>
          <Input
            id="vcs-go-to-ref"
            autoFocus
            placeholder={text("vcs.action.goToRefPlaceholder")}
            value={value}
            onChange={(e) => setValue(e.currentTarget.value)}
          />
        </Field>
      </form>
    </Dialog>
  );
}

export function ActionsHost() {
  const dialog = useStore(actionDialog);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "goToRef":
      return <GoToRefDialog repo={dialog.repo} />;
    case "compareWithLocal":
      return (
        <ComparisonDialog
          source={{ kind: "paths", paths: [dialog.repo], revision: dialog.commit, repositories: [dialog.repo] }}
          onClose={close}
        />
      );
    case "compareRevisions":
      return (
        <ComparisonDialog
          source={{ kind: "revisions", repo: dialog.repo, from: dialog.from, to: dialog.to }}
          onClose={close}
        />
      );
    case "comparePaths":
      return (
        <ComparisonDialog source={{ kind: "paths", paths: dialog.paths, revision: dialog.revision }} onClose={close} />
      );
    case "compareWithRevision":
      return <CompareWithRevision paths={dialog.paths} directory={dialog.directory} onClose={close} />;
  }
}
