// "Update Tag with Emmet": asks for the abbreviation and rewrites the tag at the caret.
import { useEffect, useState } from "react";
import type { EditorView } from "@codemirror/view";
import { Button, Dialog, Field, Input } from "../../components";
import { dropped } from "../../floor/drops";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { loadEmmet } from "./emmetLoad";
import { tagAt, updateTagChanges, type UpdateProblem } from "./updateTag";
import { useFocusAfterDialog } from "../focusAfterDialog";

const updateTagRequest = new Store<{ view: EditorView; name: string } | null>(null);

const PROBLEMS: Record<UpdateProblem, string> = {
  noTag: "editor.templates.updateTag.noTag",
  cannot: "editor.templates.updateTag.cannot",
  notOne: "editor.templates.updateTag.notOne",
};

// The action: the dialog when the caret is on a tag, else the reason.
export function askUpdateTag(view: EditorView): boolean {
  const tag = tagAt(view.state.doc.toString(), view.state.selection.main.head);
  if (!tag) showMessage(text(PROBLEMS.noTag));
  else {
    // Emmet reads the abbreviation once it is typed.
    loadEmmet().catch(dropped("the fetch of Emmet's script"));
    updateTagRequest.set({ view, name: tag.name });
  }
  return true;
}

export function UpdateTagDialog() {
  const request = useStore(updateTagRequest);
  const [abbreviation, setAbbreviation] = useState("");
  const [problem, setProblem] = useState<UpdateProblem | null>(null);
  const focusAfter = useFocusAfterDialog(request !== null);
  useEffect(() => {
    setAbbreviation("");
    setProblem(null);
  }, [request]);
  if (!request) return null;
  const close = () => {
    focusAfter(request.view);
    updateTagRequest.set(null);
  };
  const update = () => {
    const { view } = request;
    const tag = tagAt(view.state.doc.toString(), view.state.selection.main.head);
    if (!tag) return setProblem("noTag");
    const made = updateTagChanges(tag, abbreviation);
    if ("problem" in made) return setProblem(made.problem);
    view.dispatch({ changes: made.changes, userEvent: "input.emmet" });
    close();
  };
  const footer = (
    <>
      <Button onClick={close}>{text("common.cancel")}</Button>
      <Button variant="primary" disabled={!abbreviation.trim()} onClick={update}>
        {text("editor.templates.updateTag.ok")}
      </Button>
    </>
  );
  return (
    <Dialog title={text("editor.templates.updateTag.title")} onClose={close} footer={footer}>
      <form
        className="editor-template-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (abbreviation.trim()) update();
        }}
      >
        <Field label={text("editor.templates.updateTag.label", { tag: request.name })} htmlFor="editor-update-tag">
          <Input
            id="editor-update-tag"
            autoFocus
            spellCheck={false}
            placeholder={text("editor.templates.updateTag.example")}
            value={abbreviation}
            onChange={(e) => {
              setAbbreviation(e.target.value);
              setProblem(null);
            }}
          />
        </Field>
        {problem && (
          <p role="alert" className="editor-template-error">
            {text(PROBLEMS[problem], { abbreviation: abbreviation.trim() })}
          </p>
        )}
      </form>
    </Dialog>
  );
}
