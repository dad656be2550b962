// A failed call in a development dialog: the threads' failure alert in this area's spacing.
import { useState } from "react";
import { Failure as AlertFailure, failureOf, type FailureInfo } from "../threads/Failure";

export { failureOf, type FailureInfo };

export function Failure({ failure, children }: { failure: FailureInfo | null; children?: React.ReactNode }) {
  return (
    <AlertFailure failure={failure} className="dev-failure" listClassName="dev-paths">
      {children}
    </AlertFailure>
  );
}

// A dialog's one call: busy while it runs, its failure kept for the dialog to show. `done` gets the
// answer; a failed call leaves the dialog open to try again.
export function useDialogCall() {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<FailureInfo | null>(null);
  const call = <T,>(start: () => Promise<T>, done: (answer: T) => void) => {
    setBusy(true);
    setFailure(null);
    start().then(done, (e: unknown) => {
      setBusy(false);
      setFailure(failureOf(e));
    });
  };
  return { busy, failure, call };
}
