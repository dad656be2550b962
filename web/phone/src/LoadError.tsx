import { useText } from "../../src/i18n";
import { failureText } from "./load";

// An error of a list with its "Try Again".
export function LoadError({ error, retry }: { error: unknown; retry?: () => void }) {
  const t = useText();
  return (
    <div className="m-error-box">
      <p role="alert" className="m-error">
        {failureText(error)}
      </p>
      {retry && (
        <button type="button" className="m-button" onClick={retry}>
          {t("mobile.retry")}
        </button>
      )}
    </div>
  );
}
