// The program is gone: said at once, so a page left open never looks alive. A program started again
// listens at a new address, which only the program's own output names.
import { useEffect, useState } from "react";
import { Alert } from "../components";
import { text } from "../i18n";
import { connectionNow, onConnection, type Connection } from "../ipc";
import { useStore } from "../state";
import { windowClosedHere } from "../windows/tabs";

export function Disconnected() {
  const [state, setState] = useState<Connection>(connectionNow);
  const closed = useStore(windowClosedHere);
  useEffect(() => {
    setState(connectionNow());
    return onConnection(setState);
  }, []);
  // A tab the browser does not let the page close stays, saying that its window is gone.
  if (closed)
    return (
      <Alert tone="error" className="frame-disconnected">
        {text("window.closedHere")}
      </Alert>
    );
  if (state === "connected") return null;
  return (
    <Alert tone="error" className="frame-disconnected">
      {text(state === "lost" ? "window.disconnected.lost" : "window.disconnected")}
    </Alert>
  );
}
