// The shared interface components, styled only through the design tokens.
import "./components.css";

export { cx } from "./classes";
export { Icon, ICON_NAMES, type IconName, type IconProps } from "./icons";
export { Button, IconButton, type ButtonProps, type ButtonVariant, type IconButtonProps } from "./buttons";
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
  nextEnabled,
  Field,
  Fieldset,
  CheckList,
  Repeatable,
  type CheckListItem,
  type SegmentedOption,
} from "./forms";
export {
  Text,
  Badge,
  Card,
  Empty,
  StatusMark,
  Shimmer,
  type BadgeTone,
  type StatusKind,
  type TypographyVariant,
} from "./display";
export { Alert, CopyMessage, collectAlertText, SKIP_COPY_ATTRIBUTE, COPY_FEEDBACK_MS, type AlertTone } from "./alert";
export { Row, TreeRow, PanelHeader, treeIndent } from "./rows";
export { Table, type TableRow } from "./table";
export { Tabs, type TabItem } from "./tabs";
export { registerFocuser, useFocusLayer } from "./focusReturn";
export { listenForKeys, type KeyHandler } from "./keyListeners";
export { Dialog, focusableIn, openDialogCount, returnFocusToOnNextDialog, type DialogProps } from "./dialog";
export { initialDialogSize, minDialogWidth, clampDialogSize, keptDialogSize, MIN_DIALOG_HEIGHT } from "./dialogSize";
export { makeOthersInert } from "./inert";
export { bodyBox, portalLayer, PORTAL_LAYER } from "./portalLayer";
export { Confirm, type ConfirmProps } from "./confirm";
export {
  ContextMenu,
  MenuBar,
  MenuList,
  keepInside,
  menuPanelMaxHeight,
  type MenuEntry,
  type MenuBarMenu,
} from "./menu";
export { installTooltips, placeTooltip, SHOW_DELAY_MS, WARM_WINDOW_MS } from "./tooltip";
export { TooltipHost } from "./TooltipHost";
export { chordText } from "./chord";
