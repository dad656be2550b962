// The shared interface components, styled only through the design tokens.
import "./components.css";

export { cx } from "./classes";
export { Icon, ICON_NAMES, type IconName } from "./icons";
export { Button, IconButton } from "./buttons";
export {
  Input,
  TextArea,
  Select,
  Checkbox,
  Radio,
  Switch,
  SearchBox,
  PathPicker,
  Segmented,
  Field,
  Fieldset,
  CheckList,
  Repeatable,
} from "./forms";
export { Text, Badge, Empty, type BadgeTone } from "./display";
export { Alert } from "./alert";
export { TreeRow, PanelHeader } from "./rows";
export { Table } from "./table";
export { Tabs, type TabItem } from "./tabs";
export { registerFocuser, useFocusLayer } from "./focusReturn";
export { listenForKeys } from "./keyListeners";
export { Dialog, openDialogCount, returnFocusToOnNextDialog } from "./dialog";
export { bodyBox, portalLayer } from "./portalLayer";
export { Confirm } from "./confirm";
export { ContextMenu, MenuBar, keepInside, type MenuEntry } from "./menu";
export { installTooltips } from "./tooltip";
