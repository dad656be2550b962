// File › Mobile Access…: switches the phone server on and off, says why it cannot run, shows the
// pairing code as a QR image and revokes paired devices.
import { useCallback, useEffect, useReducer, useRef, type ReactNode } from "react";
import { Alert, Button, Confirm, Dialog, Field, Input } from "../components";
import { copyText } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import {
  mobileAccessDisable,
  mobileAccessEnable,
  mobileAccessPlan,
  mobileAccessStatus,
  mobileDeviceRevoke,
  mobilePairingStart,
  onMobileAccessChanged,
  type MobileStatus,
} from "./api";
import { access, initialAccess, shownPorts, typedPorts } from "./access";
import { canTurnOn, countdownText, localTime, orderedDevices, qrSource, secondsLeft } from "./panel";
import "./mobile.css";

export const mobileAccessOpen = new Store(false);

export function MobileAccessDialogHost() {
  const open = useStore(mobileAccessOpen);
  return open ? <MobileAccessDialog onClose={() => mobileAccessOpen.set(false)} /> : null;
}

function Check({ ok, good, bad, remedy }: { ok: boolean; good: string; bad: string; remedy: string }) {
  return (
    <li className={ok ? "mobile-check" : "mobile-check mobile-check--failed"}>
      <div>{ok ? good : bad}</div>
      {!ok && <div className="tk-caption">{remedy}</div>}
    </li>
  );
}

function Section({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <section className="mobile-section" aria-label={heading}>
      <h3 className="tk-h3">{heading}</h3>
      {children}
    </section>
  );
}

// A catalog text with its {when} as the local time, the stored text as its tooltip.
function When({ textKey, iso }: { textKey: string; iso: string | undefined }) {
  const [before, after = ""] = text(textKey, { when: "\u0000" }).split("\u0000");
  return (
    <span>
      {before}
      <span title={iso ?? ""}>{localTime(iso) ?? text("mobileAccess.devices.noTime")}</span>
      {after}
    </span>
  );
}

function MobileAccessDialog({ onClose }: { onClose: () => void }) {
  const [form, step] = useReducer(access, Date.now(), initialAccess);
  const { status, loadError, error, busy, plan, pairing, expired, now, revoking, copied } = form;
  const seq = useRef(0);

  const load = useCallback(() => {
    const mine = ++seq.current;
    mobileAccessStatus().then(
      (next) => mine === seq.current && step({ type: "loaded", status: next }),
      (e) => mine === seq.current && step({ type: "loadFailed", error: e }),
    );
  }, []);

  useEffect(() => {
    load();
    return onMobileAccessChanged(load);
  }, [load]);

  // The countdown ticks while a code is shown.
  useEffect(() => {
    if (!pairing) return;
    const timer = setInterval(() => step({ type: "tick", now: Date.now() }), 1000);
    return () => clearInterval(timer);
  }, [pairing]);
  const left = pairing ? secondsLeft(pairing.expiresAt, now) : 0;
  useEffect(() => {
    if (pairing && left === 0) step({ type: "codeExpired" });
  }, [pairing, left]);

  // Runs one action: busy while it runs, its failure in the error line.
  const act = async <T,>(work: () => Promise<T>, done: (value: T) => void) => {
    step({ type: "started" });
    try {
      const value = await work();
      step({ type: "succeeded" });
      done(value);
    } catch (e) {
      step({ type: "failed", error: errorText(e) });
    }
  };
  // A status an action answered is the newest: an older request still under way is dropped.
  const applyFromAction = (next: MobileStatus) => {
    seq.current++;
    step({ type: "loaded", status: next });
  };

  const close = <Button onClick={onClose}>{text("common.close")}</Button>;
  if (!status)
    return (
      <Dialog title={text("mobileAccess.title")} onClose={onClose} footer={close}>
        {loadError ? (
          <>
            <Alert tone="error" selectable>
              {errorText(loadError)}
            </Alert>
            <Button onClick={load}>{text("mobileAccess.retry")}</Button>
          </>
        ) : (
          <p>{text("mobileAccess.loading")}</p>
        )}
      </Dialog>
    );

  const on = status.state === "on";
  const ts = status.tailscale;
  const shown = shownPorts(form);
  const turnOn = () => {
    const ports = typedPorts(form);
    if (!ports) return step({ type: "failed", error: text("mobileAccess.ports.invalid") });
    void act(
      () => mobileAccessPlan(ports),
      (answer) => step({ type: "planned", plan: { command: answer.command, ports } }),
    );
  };
  const runPlan = () => {
    if (!plan) return;
    const { ports } = plan;
    step({ type: "planDropped" });
    void act(
      () => mobileAccessEnable(ports),
      (next) => {
        seq.current++;
        step({ type: "enabled", status: next });
      },
    );
  };
  const startPairing = () => act(mobilePairingStart, (offer) => step({ type: "paired", offer, now: Date.now() }));

  return (
    <Dialog title={text("mobileAccess.title")} onClose={onClose} footer={close} width={560}>
      <div className="mobile-panel">
        {error && (
          <Alert tone="error" selectable>
            {error}
          </Alert>
        )}
        <Section heading={text("mobileAccess.status.heading")}>
          <p>{text("mobileAccess.status.state", { state: text(`mobileAccess.state.${status.state}`) })}</p>
          {status.reason && (
            <p className="tk-selectable">{text("mobileAccess.status.reason", { reason: status.reason })}</p>
          )}
        </Section>
        <Section heading={text("mobileAccess.tailscale.heading")}>
          <ul className="mobile-checks">
            <Check
              ok={ts.cli}
              good={text("mobileAccess.tailscale.cliFound")}
              bad={text("mobileAccess.tailscale.cliMissing")}
              remedy={text("mobileAccess.remedy.cli")}
            />
            <Check
              ok={ts.running}
              good={text("mobileAccess.tailscale.running")}
              bad={text("mobileAccess.tailscale.notRunning")}
              remedy={text("mobileAccess.remedy.running")}
            />
            {ts.dnsName && <li>{text("mobileAccess.tailscale.dnsName", { name: ts.dnsName })}</li>}
            <Check
              ok={ts.https}
              good={text("mobileAccess.tailscale.https")}
              bad={text("mobileAccess.tailscale.noHttps")}
              remedy={text("mobileAccess.remedy.https")}
            />
            {ts.funnel && (
              <Check
                ok={false}
                good=""
                bad={text("mobileAccess.tailscale.funnel")}
                remedy={text("mobileAccess.remedy.funnel")}
              />
            )}
            {ts.serveConflict && (
              <Check
                ok={false}
                good=""
                bad={text("mobileAccess.tailscale.serveConflict", { entry: ts.serveConflict })}
                remedy={text("mobileAccess.remedy.serveConflict")}
              />
            )}
          </ul>
        </Section>
        <Section heading={text("mobileAccess.ports.heading")}>
          <div className="mobile-ports">
            {(
              [
                ["mobile-port", "mobileAccess.ports.local", shown.port, "port"],
                ["mobile-https-port", "mobileAccess.ports.https", shown.https, "https"],
              ] as const
            ).map(([id, label, value, which]) => (
              <Field key={id} label={text(label)} htmlFor={id}>
                <Input
                  id={id}
                  inputMode="numeric"
                  value={value}
                  disabled={on || busy}
                  onChange={(e) => step({ type: "port", which, text: e.target.value })}
                />
              </Field>
            ))}
          </div>
          {on ? (
            <Button disabled={busy} onClick={() => act(mobileAccessDisable, applyFromAction)}>
              {text("mobileAccess.turnOff")}
            </Button>
          ) : (
            canTurnOn(status) && (
              <Button variant="primary" disabled={busy || plan !== null} onClick={turnOn}>
                {text("mobileAccess.turnOn")}
              </Button>
            )
          )}
          {plan && (
            <div role="group" aria-label={text("mobileAccess.plan.heading")} className="mobile-plan">
              <h4 className="tk-h3">{text("mobileAccess.plan.heading")}</h4>
              <p>{text("mobileAccess.plan.intro")}</p>
              <pre className="tk-mono tk-selectable mobile-command">{plan.command.join(" ")}</pre>
              <div className="mobile-row">
                <Button onClick={() => step({ type: "planDropped" })}>{text("common.cancel")}</Button>
                <Button variant="primary" onClick={runPlan}>
                  {text("mobileAccess.plan.run")}
                </Button>
              </div>
            </div>
          )}
        </Section>
        {status.url && (
          <Section heading={text("mobileAccess.address.label")}>
            <div className="mobile-row">
              <code className="tk-mono tk-selectable">{status.url}</code>
              <Button onClick={() => copyText(status.url!, () => step({ type: "copied" }))}>
                {text("mobileAccess.address.copy")}
              </Button>
              {copied && <span role="status">{text("mobileAccess.address.copied")}</span>}
            </div>
          </Section>
        )}
        {on && (
          <Section heading={text("mobileAccess.pairing.heading")}>
            {pairing ? (
              <div className="mobile-pairing">
                <img src={qrSource(pairing.svg)} width={192} height={192} alt={text("mobileAccess.pairing.qrAlt")} />
                <p>{text("mobileAccess.pairing.scan")}</p>
                <p role="timer">{text("mobileAccess.pairing.expiresIn", { time: countdownText(left) })}</p>
              </div>
            ) : (
              <>
                {expired && <p>{text("mobileAccess.pairing.expired")}</p>}
                <Button disabled={busy} onClick={startPairing}>
                  {text(expired ? "mobileAccess.pairing.again" : "mobileAccess.pairing.start")}
                </Button>
              </>
            )}
          </Section>
        )}
        <Section heading={text("mobileAccess.devices.heading")}>
          {status.devices.length === 0 ? (
            <p>{text("mobileAccess.devices.none")}</p>
          ) : (
            <ul className="mobile-devices" aria-label={text("mobileAccess.devices.heading")}>
              {orderedDevices(status.devices).map((d) => (
                <li key={d.id} className={d.revoked ? "mobile-device mobile-device--revoked" : "mobile-device"}>
                  <div>
                    <div className="mobile-device-name">{d.name}</div>
                    <div className="tk-caption">
                      <When textKey="mobileAccess.devices.added" iso={d.createdAt} />
                      {d.lastUsedAt && (
                        <>
                          {" · "}
                          <When textKey="mobileAccess.devices.lastUsed" iso={d.lastUsedAt} />
                        </>
                      )}
                    </div>
                  </div>
                  {!d.revoked && (
                    <Button
                      variant="destructive"
                      size="sm"
                      disabled={busy}
                      onClick={() => step({ type: "revoke", device: d })}
                      aria-label={`${text("mobileAccess.devices.revoke")} ${d.name}`}
                    >
                      {text("mobileAccess.devices.revoke")}
                    </Button>
                  )}
                </li>
              ))}
            </ul>
          )}
        </Section>
      </div>
      {revoking && (
        <Confirm
          title={text("mobileAccess.revoke.title", { name: revoking.name })}
          message={text("mobileAccess.revoke.message", { name: revoking.name })}
          severity="severe"
          destructive
          confirmLabel={text("mobileAccess.revoke.confirm")}
          busy={busy}
          onCancel={() => step({ type: "revoke", device: null })}
          onConfirm={() => {
            const id = revoking.id;
            step({ type: "revoke", device: null });
            void act(() => mobileDeviceRevoke(id), applyFromAction);
          }}
        />
      )}
    </Dialog>
  );
}
