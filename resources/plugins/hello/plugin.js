import { showNotification } from "valdrune:plugin/host@0.1.0";

export function activate(context) {}

export function deactivate() {}

// The answer is shown to whoever ran the command; a thrown text is its error.
export function runCommand(id, argument) {
  if (id !== "greet") throw `no command ${id}`;
  const greeting = `Hello, ${argument ?? "world"}!`;
  showNotification("info", "Hello", greeting);
  return greeting;
}
