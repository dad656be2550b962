// The phone page's root: the connection check, pairing, the projects screen, the footer and the
// unreachable screen.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useText } from "../../src/i18n";
import { forgetCredential, health, onSignal, pair, storedCredential } from "./api";
import { projectsList } from "./commands";
import { failureText, loadLanguage, useLoader } from "./load";
import { LoadError } from "./LoadError";
import { ProjectScreen } from "./ProjectScreen";

type Connection = "checking" | "up" | "down";
type Screen = { screen: "projects" } | { screen: "project"; id: string };

const RECHECK_MS = 10_000;

// The pairing code of the address (the fragment's `pair`, else the query's `code`), taken out of the
// address bar at once so no history entry or copied link keeps it.
/** @testOnly */
export function takePairingCode(location: { hash: string; search: string }): string | null {
  const fromHash = new URLSearchParams(location.hash.replace(/^#/, "")).get("pair");
  return fromHash || new URLSearchParams(location.search).get("code") || null;
}

function readPairingCode(): string | null {
  const code = takePairingCode(window.location);
  if (code) history.replaceState(null, "", window.location.pathname);
  return code;
}

export function App() {
  const t = useText();
  const [connection, setConnection] = useState<Connection>("checking");
  const [paired, setPaired] = useState(() => storedCredential() !== null);
  const [screen, setScreen] = useState<Screen>({ screen: "projects" });
  // Unpaired by the server (revoked, expired), not by the user: the pairing screen says so.
  const [turnedAway, setTurnedAway] = useState(false);
  const [code] = useState(readPairingCode);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let alive = true;
    const check = async () => {
      timer.current = null;
      const up = await health();
      if (!alive) return;
      setConnection(up ? "up" : "down");
      if (!up) timer.current = setTimeout(check, RECHECK_MS);
    };
    void check();
    const off = onSignal((signal) => {
      if (signal === "unauthorized") {
        setPaired(false);
        setTurnedAway(true);
        setScreen({ screen: "projects" });
      } else if (!timer.current) {
        setConnection("down");
        timer.current = setTimeout(check, RECHECK_MS);
      }
    });
    return () => {
      alive = false;
      off();
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  useEffect(() => {
    if (connection === "up" && paired) void loadLanguage();
  }, [connection, paired]);

  if (connection === "checking") return <p className="m-status">{t("mobile.loading")}</p>;
  if (connection === "down") return <Unreachable />;
  if (!paired)
    return (
      <Pairing
        code={code}
        turnedAway={turnedAway}
        onPaired={() => {
          setTurnedAway(false);
          setPaired(true);
        }}
      />
    );
  const forget = () => {
    forgetCredential();
    setPaired(false);
    setScreen({ screen: "projects" });
  };
  return (
    <div className="m-page">
      {screen.screen === "projects" ? (
        <Projects open={(id) => setScreen({ screen: "project", id })} />
      ) : (
        <ProjectScreen id={screen.id} back={() => setScreen({ screen: "projects" })} />
      )}
      <Footer forget={forget} />
    </div>
  );
}

function Pairing({ code, turnedAway, onPaired }: { code: string | null; turnedAway: boolean; onPaired: () => void }) {
  const t = useText();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(() => (turnedAway ? t("mobile.error.unauthorized") : null));
  if (!code)
    return (
      <main className="m-page m-pair">
        <h1>{t("mobile.pair.title")}</h1>
        {error && (
          <p role="alert" className="m-error">
            {error}
          </p>
        )}
        <p>{t("mobile.pair.scan")}</p>
      </main>
    );
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!name.trim()) return setError(t("mobile.pair.nameRequired"));
    setBusy(true);
    setError(null);
    try {
      await pair(code, name.trim());
      history.replaceState(null, "", window.location.pathname);
      onPaired();
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
    }
  };
  return (
    <main className="m-page m-pair">
      <h1>{t("mobile.pair.title")}</h1>
      <form onSubmit={submit} noValidate>
        <label className="m-field">
          <span>{t("mobile.pair.name")}</span>
          <input
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder={t("mobile.pair.namePlaceholder")}
            autoComplete="off"
          />
        </label>
        {error && (
          <p role="alert" className="m-error">
            {error}
          </p>
        )}
        <button type="submit" className="m-button m-primary" disabled={busy}>
          {t("mobile.pair.submit")}
        </button>
      </form>
    </main>
  );
}

function Projects({ open }: { open: (id: string) => void }) {
  const t = useText();
  const projects = useLoader(projectsList, ["catalog_changed"]);
  return (
    <main>
      <h1>{t("mobile.projects.title")}</h1>
      {projects.error !== undefined && <LoadError error={projects.error} retry={projects.reload} />}
      {projects.data === undefined ? (
        projects.error === undefined && <p className="m-status">{t("mobile.loading")}</p>
      ) : projects.data.length === 0 ? (
        <p className="m-status">{t("mobile.projects.none")}</p>
      ) : (
        <ul className="m-list">
          {projects.data.map((p) => (
            <li key={p.id}>
              <button type="button" className="m-button m-wide" onClick={() => open(p.id)}>
                {p.name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}

function Footer({ forget }: { forget: () => void }) {
  const t = useText();
  const [asking, setAsking] = useState(false);
  return (
    <footer className="m-footer">
      <button type="button" className="m-button" onClick={() => setAsking(true)}>
        {t("mobile.forget")}
      </button>
      {asking && (
        <div role="alertdialog" aria-modal="true" aria-label={t("mobile.forget")} className="m-dialog">
          <p>{t("mobile.forget.confirm")}</p>
          <div className="m-actions">
            <button type="button" className="m-button m-destructive" onClick={forget}>
              {t("mobile.forget.yes")}
            </button>
            <button type="button" className="m-button" onClick={() => setAsking(false)}>
              {t("mobile.cancel")}
            </button>
          </div>
        </div>
      )}
    </footer>
  );
}

function Unreachable() {
  const t = useText();
  return (
    <main className="m-page m-unreachable">
      <h1>{t("mobile.unreachable.title")}</h1>
      <p>{t("mobile.unreachable.reasons")}</p>
      <ul>
        <li>{t("mobile.unreachable.asleep")}</li>
        <li>{t("mobile.unreachable.closed")}</li>
        <li>{t("mobile.unreachable.off")}</li>
        <li>{t("mobile.unreachable.tailnet")}</li>
      </ul>
      <p role="status">{t("mobile.unreachable.retrying")}</p>
    </main>
  );
}
