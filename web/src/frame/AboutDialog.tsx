// The about dialog: name, description and the version the shell tells.
import { Button, Dialog } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import { appVersion } from "../shell/api";

export function AboutDialog({ onClose }: { onClose(): void }) {
  const asked = useLoad(appVersion, []);
  // undefined while asking; null when the shell does not tell or the ask failed.
  const version = asked.error !== null ? null : asked.data;
  return (
    <Dialog
      title={text("about.title")}
      onClose={onClose}
      className="frame-about"
      footer={<Button onClick={onClose}>{text("common.close")}</Button>}
    >
      <section aria-label={text("about.region")}>
        <p className="tk-h2">{text("about.name")}</p>
        <p className="tk-text">{text("about.description")}</p>
        <p className="tk-caption" data-about-version="">
          {version === undefined
            ? ""
            : version === null
              ? text("about.versionUnavailable")
              : text("about.version", { version })}
        </p>
      </section>
    </Dialog>
  );
}
