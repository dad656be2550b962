// The automatic-delivery state as the views show it: read at once and again on every change; a read
// that fails counts as off for every thread, with its message kept as the reason the switches are
// blocked.
import { useEffect, useState } from "react";
import { errorText } from "../ipc";
import { deliveryStateLoad, onDeliveryChanged, onDeliverySwitched, type DeliveryView } from "../tasks/api";

interface DeliveryRead {
  state: DeliveryView | null;
  blocked: string | null;
  // A change call answers the new state.
  put: (state: DeliveryView) => void;
}

export function useDeliveryState(): DeliveryRead {
  const [state, setState] = useState<DeliveryView | null>(null);
  const [blocked, setBlocked] = useState<string | null>(null);
  useEffect(() => {
    let seq = 0;
    const load = () => {
      const mine = ++seq;
      deliveryStateLoad().then(
        (s) => {
          if (mine !== seq) return;
          setState(s);
          setBlocked(null);
        },
        (e) => {
          if (mine !== seq) return;
          setState({ enabled: false, threads: [] });
          setBlocked(errorText(e));
        },
      );
    };
    load();
    const offs = [onDeliveryChanged(load), onDeliverySwitched(load)];
    return () => {
      seq++;
      offs.forEach((off) => off());
    };
  }, []);
  return { state, blocked, put: setState };
}
