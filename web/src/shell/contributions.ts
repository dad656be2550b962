// What the shell area puts in the workbench: the file dialogs the browser-served shell asks for.
import { registerDialog } from "../floor/dialogs";
import { ShellDialogHost } from "./ShellDialog";

registerDialog({ id: "shell.dialogs", order: 90, View: ShellDialogHost });
