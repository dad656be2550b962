// The pieces of work a development covers, one a line. A failed save keeps the dialog open with the
// error, so the list typed is not lost.
import { useId, useState } from "react";
import { Alert, Button, Dialog, Field, TextArea } from "../components";
import { text } from "../i18n";
import { reloadProjects } from "../projects/store";
import { developmentSetPieces, type Development } from "./api";
import { Failure, useDialogCall } from "./Failure";
import { pieceLines } from "./form";

export function PiecesDialog({ development, onClose }: { development: Development; onClose: () => void }) {
  const declared = development.pieces ?? [];
  const [box, setBox] = useState(declared.join("\n"));
  const { busy, failure, call } = useDialogCall();
  const boxId = useId();
  const pieces = pieceLines(box);
  const clearing = declared.length > 0 && pieces.length === 0;

  const save = () => {
    if (busy) return;
    call(
      () => developmentSetPieces(development.id, pieces),
      () => {
        reloadProjects();
        onClose();
      },
    );
  };

  return (
    <Dialog
      title={text("development.pieces.title", { name: development.name })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" busy={busy} onClick={save}>
            {busy ? text("development.pieces.saving") : text("development.pieces.save")}
          </Button>
        </>
      }
    >
      <p className="tk-caption">{text("development.pieces.why")}</p>
      {development.artifact && <p>{text("development.pieces.bornFrom", { id: development.artifact })}</p>}
      <Field label={text("development.pieces.label")} htmlFor={boxId}>
        <TextArea
          id={boxId}
          autoFocus
          rows={8}
          className="tk-mono"
          value={box}
          placeholder={text("development.pieces.placeholder")}
          onChange={(e) => setBox(e.target.value)}
        />
      </Field>
      {clearing && <Alert tone="warning">{text("development.pieces.clearing")}</Alert>}
      <Failure failure={failure} />
    </Dialog>
  );
}
