// The automatic-delivery state as the views show it: read at once and again on every change; a read
// that fails counts as off for every thread, with its message kept as the reason the switches are
// blocked.
import { useEffect, useState } from "react";
import { newestRead } from "../floor/newestRead";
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
    const stateRead = newestRead();
    const load = () => {
      const stands = stateRead();
      deliveryStateLoad().then(
        (s) => {
          if (!stands()) return;
          setState(s);
          setBlocked(null);
        },
        (e) => {
          if (!stands()) return;
          setState({ enabled: false, threads: [] });
          setBlocked(errorText(e));
        },
      );
    };
    load();
    const offs = [onDeliveryChanged(load), onDeliverySwitched(load)];
    return () => {
      // What is still on its way is dropped.
      stateRead();
      offs.forEach((off) => off());
    };
  }, []);
  return { state, blocked, put: setState };
}
