// Removing a project from the recent list, as the welcome screen, the project widget and the Recent
// Projects popup offer it: asked first, the row goes at once, and a refused removal puts it back and
// says why.
import { useState, type ReactNode } from "react";
import { Confirm } from "../components";
import { text } from "../i18n";
import { projectRecentForget } from "../projects/api";

interface Recent {
  id: string;
  name: string;
}

interface ForgetRecent<T extends Recent> {
  // The rows removed (or being removed) here.
  hidden: ReadonlySet<string>;
  // The row the question is about, if it is open.
  removing: T | null;
  ask: (row: T) => void;
  forget: (row: T) => void;
  // The question, to draw where it goes.
  question: ReactNode;
}

export function useForgetRecent<T extends Recent>({
  onFailure,
  onForget,
  afterQuestion,
}: {
  onFailure: (e: unknown) => void;
  onForget?: () => void;
  afterQuestion?: () => void;
}): ForgetRecent<T> {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [removing, setRemoving] = useState<T | null>(null);
  const forget = (row: T) => {
    setRemoving(null);
    onForget?.();
    setHidden((h) => new Set(h).add(row.id));
    projectRecentForget(row.id).catch((e: unknown) => {
      setHidden((h) => {
        const back = new Set(h);
        back.delete(row.id);
        return back;
      });
      onFailure(e);
    });
  };
  const question = removing && (
    <Confirm
      title={text("welcome.remove.title")}
      message={text("welcome.remove.message", { name: removing.name })}
      cancelLabel={text("welcome.remove.cancel")}
      confirmLabel={text("welcome.remove.confirm")}
      destructive
      onCancel={() => {
        setRemoving(null);
        afterQuestion?.();
      }}
      onConfirm={() => {
        forget(removing);
        afterQuestion?.();
      }}
    />
  );
  return { hidden, removing, ask: setRemoving, forget, question };
}
