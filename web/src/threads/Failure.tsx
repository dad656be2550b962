// A failed call shown in the dialog that made it, with what a rollback left on disk.
import { Alert } from "../components";
import { text } from "../i18n";
import { errorText, leftBehind } from "../ipc";

export interface FailureInfo {
  message: string;
  paths: string[];
}

// What a failed call says, with the paths its rollback left behind.
export function failureOf(error: unknown): FailureInfo {
  return { message: errorText(error), paths: leftBehind(error) };
}

export function Failure({
  failure,
  className,
  listClassName,
  children,
}: {
  failure: FailureInfo | null;
  className?: string;
  listClassName?: string;
  children?: React.ReactNode;
}) {
  if (!failure) return null;
  return (
    <Alert tone="error" selectable className={className}>
      {failure.message}
      {failure.paths.length > 0 && (
        <>
          <div>{text("common.rollbackLeft")}</div>
          <ul className={listClassName}>
            {failure.paths.map((p) => (
              <li key={p}>
                <code className="tk-id">{p}</code>
              </li>
            ))}
          </ul>
        </>
      )}
      {children}
    </Alert>
  );
}
