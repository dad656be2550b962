// The questions a start or a closing tab asks (apart from the Run window, whose script comes with its
// first showing).
import { Confirm } from "../components";
import { useStore } from "../state";
import { runQuestion } from "./sessions";

export function RunQuestionDialog() {
  const q = useStore(runQuestion);
  if (!q) return null;
  return (
    <Confirm
      title={q.title}
      message={q.message}
      confirmLabel={q.confirm}
      destructive={q.danger}
      onCancel={() => q.answer(false)}
      onConfirm={() => q.answer(true)}
    />
  );
}
