// The two ways a failure is dropped on purpose, each by name (the lint refuses a `.catch` whose
// handler only answers a literal). A failure the user caused by a click goes to reportFailure instead;
// a read whose failure leaves a detail out and is worth a line goes to `logged`.
import { logFailure } from "./notifications";

// Help that may be missing (a server without the capability, a file that is gone, a tool that is not
// installed): its failure is one of its answers, `absent`, and nothing to log.
export function orAbsent<T>(absent: T): (error: unknown) => T {
  return () => absent;
}

// Work whose failure changes nothing anyone waits on (a cancel, a clean-up, a refresh after the
// operation itself went through): the failure goes to the page's log under `what`.
export function dropped(what: string): (error: unknown) => void {
  return (error) => logFailure(what, error);
}
