// File › Mobile Access…: switches the phone server on and off, says why it cannot run, shows the
// pairing code as a QR image and revokes paired devices.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { Alert, Button, Confirm, Dialog } from "../components";
import { copyText } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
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
import {
  AccessLoading,
  AddressSection,
  DevicesSection,
  PairingSection,
  PortsSection,
  Section,
  TailscaleSection,
} from "./AccessSections";
import { canTurnOn, secondsLeft } from "./panel";
import "./mobile.css";

export function MobileAccessDialog({ onClose }: { onClose: () => void }) {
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
        <AccessLoading loadError={loadError} onRetry={load} />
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
        <TailscaleSection ts={ts} />
        <PortsSection
          shown={shown}
          on={on}
          busy={busy}
          offerOn={canTurnOn(status)}
          plan={plan}
          onPort={(which, value) => step({ type: "port", which, text: value })}
          onTurnOn={turnOn}
          onTurnOff={() => void act(mobileAccessDisable, applyFromAction)}
          onDropPlan={() => step({ type: "planDropped" })}
          onRunPlan={runPlan}
        />
        {status.url && (
          <AddressSection
            url={status.url}
            copied={copied}
            onCopy={() => copyText(status.url!, () => step({ type: "copied" }))}
          />
        )}
        {on && (
          <PairingSection
            pairing={pairing}
            left={left}
            expired={expired}
            busy={busy}
            onStart={() => void startPairing()}
          />
        )}
        <DevicesSection devices={status.devices} busy={busy} onRevoke={(device) => step({ type: "revoke", device })} />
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
