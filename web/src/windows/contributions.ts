// What the windows area puts in the workbench: File › New Window.
import { registerMenuItems } from "../floor/menus";
import { showFailure } from "../floor/notifications";
import { windowNew } from "./api";
import { windowItems } from "./menus";

registerMenuItems({
  menu: "file",
  slot: "window",
  order: 10,
  items: () => windowItems({ newWindow: () => void windowNew().catch(showFailure) }),
});
