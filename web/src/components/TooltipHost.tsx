import { useEffect } from "react";
import { installTooltips } from "./tooltip";

// Mount once per window: installs the page-wide tooltip.
export function TooltipHost() {
  useEffect(() => {
    const platform = /Mac/i.test(navigator.platform ?? "") ? "mac" : "other";
    return installTooltips(document, platform).dispose;
  }, []);
  return null;
}
