// The program is gone: said at once, so a page left open never looks alive. A program started again
// listens at a new address, which only the program's own output names.
import { useEffect, useState } from "react";
import { Alert } from "../components";
import { text } from "../i18n";
import { connectionNow, onConnection, type Connection } from "../ipc";

export function Disconnected() {
  const [state, setState] = useState<Connection>(connectionNow);
  useEffect(() => {
    setState(connectionNow());
    return onConnection(setState);
  }, []);
  if (state === "connected") return null;
  return (
    <Alert tone="error" className="frame-disconnected">
      {text(state === "lost" ? "window.disconnected.lost" : "window.disconnected")}
    </Alert>
  );
}
