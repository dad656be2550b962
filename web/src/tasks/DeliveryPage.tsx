// The "Delivery" settings page: the global switch of automatic delivery between threads
// (`delivery_enable`), off while its state cannot be read.
import { useEffect, useState } from "react";
import { Alert, Fieldset, Switch } from "../components";
import { registerSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { deliveryEnable, deliveryStateLoad, onDeliveryChanged } from "./api";

export function DeliveryPage() {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [blocked, setBlocked] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    const load = () =>
      deliveryStateLoad().then(
        (s) => {
          setEnabled(s.enabled);
          setBlocked(null);
        },
        (e: unknown) => {
          setEnabled(null);
          setBlocked(errorText(e));
        },
      );
    void load();
    return onDeliveryChanged(() => void load());
  }, []);
  const change = (on: boolean) => {
    setFailure(null);
    deliveryEnable(on).then(
      (s) => setEnabled(s.enabled),
      (e: unknown) => setFailure(errorText(e)),
    );
  };
  return (
    <Fieldset legend={text("delivery.global.legend")} className="tk-set-section">
      <div className="tk-field-hint tk-set-hint">{text("delivery.global.hint")}</div>
      <Switch
        showLabel
        label={text("delivery.global.toggle")}
        checked={enabled === true}
        disabled={enabled === null}
        onChange={change}
      />
      {blocked && <Alert tone="warning">{text("delivery.unreadable", { reason: blocked })}</Alert>}
      {enabled === false && <p className="tk-set-note">{text("delivery.global.offNote")}</p>}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Fieldset>
  );
}

registerSettingsPage({
  id: "tarnwick.delivery",
  titleKey: "settings.page.tarnwickDelivery",
  groupKey: "settings.group.tarnwick",
  order: 1001,
  savesApart: true,
  labelKeys: ["delivery.global.legend", "delivery.global.toggle"],
  component: DeliveryPage,
});
