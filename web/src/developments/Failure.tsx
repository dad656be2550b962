// A failed call in a development dialog: the threads' failure alert in this area's spacing.
import { Failure as AlertFailure, failureOf, type FailureInfo } from "../threads/Failure";

export { failureOf, type FailureInfo };

export function Failure({ failure, children }: { failure: FailureInfo | null; children?: React.ReactNode }) {
  return (
    <AlertFailure failure={failure} className="dev-failure" listClassName="dev-paths">
      {children}
    </AlertFailure>
  );
}
