// The commands the boot page sends for a workbench window before the entry has run (see
// scripts/boot-page.mjs), with their arguments, in the order startFirstLoads makes them, so that the
// request is the very one the page would send and the page takes its answer instead.
export const EARLY_WORKBENCH_CALLS: ReadonlyArray<{ cmd: string; args: Record<string, unknown> }> = [
  { cmd: "path:resolve_directory", args: { directory: "home" } },
  { cmd: "threads_list", args: {} },
  { cmd: "window_context", args: {} },
  { cmd: "projects_list", args: {} },
  { cmd: "projects_recent", args: {} },
  { cmd: "projects_claimed_threads", args: {} },
  { cmd: "ui_state_load", args: {} },
];
