// The sections of the Mobile Access dialog: Tailscale's checks with their remedies, the ports with
// the command shown before turning on, the pairing code with its countdown, and the paired devices.
import type { ReactNode } from "react";
import { Alert, Button, Field, Input } from "../components";
import { errorText } from "../ipc";
import { text } from "../i18n";
import type { MobileDevice, MobilePairing, MobileStatus, Ports } from "./api";
import { countdownText, localTime, orderedDevices, qrSource } from "./panel";

function Check({ ok, good, bad, remedy }: { ok: boolean; good: string; bad: string; remedy: string }) {
  return (
    <li className={ok ? "mobile-check" : "mobile-check mobile-check--failed"}>
      <div>{ok ? good : bad}</div>
      {!ok && <div className="tk-caption">{remedy}</div>}
    </li>
  );
}

export function Section({ heading, children }: { heading: string; children: ReactNode }) {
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

// A check stands on the ones before it: without the command nothing of the tailnet could be asked,
// and a Tailscale that is not running tells nothing of its HTTPS, so those lines are not drawn as
// failures of their own.
export function TailscaleSection({ ts }: { ts: MobileStatus["tailscale"] }) {
  return (
    <Section heading={text("mobileAccess.tailscale.heading")}>
      <ul className="mobile-checks">
        <Check
          ok={ts.cli}
          good={text("mobileAccess.tailscale.cliFound")}
          bad={text("mobileAccess.tailscale.cliMissing")}
          remedy={text("mobileAccess.remedy.cli")}
        />
        {ts.cli && (
          <Check
            ok={ts.running}
            good={text("mobileAccess.tailscale.running")}
            bad={text("mobileAccess.tailscale.notRunning")}
            remedy={text("mobileAccess.remedy.running")}
          />
        )}
        {ts.dnsName && <li>{text("mobileAccess.tailscale.dnsName", { name: ts.dnsName })}</li>}
        {ts.cli && ts.running && (
          <Check
            ok={ts.https}
            good={text("mobileAccess.tailscale.https")}
            bad={text("mobileAccess.tailscale.noHttps")}
            remedy={text("mobileAccess.remedy.https")}
          />
        )}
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
  );
}

export function PairingSection({
  pairing,
  left,
  expired,
  busy,
  onStart,
}: {
  pairing: MobilePairing | null;
  // Seconds until the code shown expires.
  left: number;
  expired: boolean;
  busy: boolean;
  onStart: () => void;
}) {
  return (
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
          <Button disabled={busy} onClick={onStart}>
            {text(expired ? "mobileAccess.pairing.again" : "mobileAccess.pairing.start")}
          </Button>
        </>
      )}
    </Section>
  );
}

export function DevicesSection({
  devices,
  busy,
  onRevoke,
}: {
  devices: readonly MobileDevice[];
  busy: boolean;
  onRevoke: (device: MobileDevice) => void;
}) {
  return (
    <Section heading={text("mobileAccess.devices.heading")}>
      {devices.length === 0 ? (
        <p>{text("mobileAccess.devices.none")}</p>
      ) : (
        <ul className="mobile-devices" aria-label={text("mobileAccess.devices.heading")}>
          {orderedDevices(devices).map((d) => (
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
                  onClick={() => onRevoke(d)}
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
  );
}

export function PortsSection({
  shown,
  on,
  busy,
  offerOn,
  plan,
  onPort,
  onTurnOn,
  onTurnOff,
  onDropPlan,
  onRunPlan,
}: {
  shown: { port: string; https: string };
  on: boolean;
  busy: boolean;
  // Turn On is offered only where the checks allow it.
  offerOn: boolean;
  plan: { command: string[]; ports: Ports } | null;
  onPort: (which: "port" | "https", value: string) => void;
  onTurnOn: () => void;
  onTurnOff: () => void;
  onDropPlan: () => void;
  onRunPlan: () => void;
}) {
  return (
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
              onChange={(e) => onPort(which, e.target.value)}
            />
          </Field>
        ))}
      </div>
      {on ? (
        <Button disabled={busy} onClick={onTurnOff}>
          {text("mobileAccess.turnOff")}
        </Button>
      ) : (
        offerOn && (
          <Button variant="primary" disabled={busy || plan !== null} onClick={onTurnOn}>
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
            <Button onClick={onDropPlan}>{text("common.cancel")}</Button>
            <Button variant="primary" onClick={onRunPlan}>
              {text("mobileAccess.plan.run")}
            </Button>
          </div>
        </div>
      )}
    </Section>
  );
}

// The phone's address, to copy.
export function AddressSection({ url, copied, onCopy }: { url: string; copied: boolean; onCopy: () => void }) {
  return (
    <Section heading={text("mobileAccess.address.label")}>
      <div className="mobile-row">
        <code className="tk-mono tk-selectable">{url}</code>
        <Button onClick={onCopy}>{text("mobileAccess.address.copy")}</Button>
        {copied && <span role="status">{text("mobileAccess.address.copied")}</span>}
      </div>
    </Section>
  );
}

// Before the status is read: its failure with a retry, or that it is being read.
export function AccessLoading({ loadError, onRetry }: { loadError: unknown; onRetry: () => void }) {
  return loadError ? (
    <>
      <Alert tone="error" selectable>
        {errorText(loadError)}
      </Alert>
      <Button onClick={onRetry}>{text("mobileAccess.retry")}</Button>
    </>
  ) : (
    <p>{text("mobileAccess.loading")}</p>
  );
}
