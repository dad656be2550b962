// The duration and summary texts of the Run and Build windows.
import { text } from "../i18n";

// A run tab's duration: "850 ms", "12.3 s", "2 min 5 s".
export function runDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)} s`;
  const minutes = Math.floor(ms / 60_000);
  return `${minutes} min ${Math.floor((ms - minutes * 60_000) / 1000)} s`;
}

// A build's duration: "850 ms", "2 m", "2 m 5 s", "5 s", "5 s 20 ms".
export function buildDuration(ms: number): string {
  const total = Math.max(0, Math.round(ms));
  if (total < 1000) return `${total} ms`;
  const minutes = Math.floor(total / 60_000);
  const seconds = Math.floor((total % 60_000) / 1000);
  if (minutes > 0) return seconds !== 0 ? `${minutes} m ${seconds} s` : `${minutes} m`;
  const millis = total % 1000;
  return millis !== 0 ? `${seconds} s ${millis} ms` : `${seconds} s`;
}

export interface BuildSummary {
  status: string;
  errors: number;
  warnings: number;
  durationMs: number;
}

export type BuildStatus = "running" | "success" | "failed" | "cancelled";

export function statusOfSummary(summary: BuildSummary): BuildStatus {
  if (summary.status === "correcta") return "success";
  if (summary.status === "cancelada") return "cancelled";
  return "failed";
}

function counted(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

// The summary line after the answer; fixed English texts as the build tools print them.
export function buildSummaryText(summary: BuildSummary): string {
  const status = statusOfSummary(summary);
  if (status === "cancelled") return "Build canceled";
  if (status === "success") {
    if (summary.warnings === 0) return `Build completed successfully in ${buildDuration(summary.durationMs)}`;
    return `Build completed successfully with ${counted(summary.warnings, "warning")} in ${buildDuration(summary.durationMs)}`;
  }
  if (summary.errors > 0) {
    const warnings = summary.warnings > 0 ? `, ${counted(summary.warnings, "warning")}` : "";
    return `Build failed: ${counted(summary.errors, "error")}${warnings}`;
  }
  return "Build failed";
}

// "1 error, 2 warnings", empty without either.
export function countsText(errors: number, warnings: number): string {
  const parts: string[] = [];
  if (errors > 0) parts.push(text(errors === 1 ? "build.count.error" : "build.count.errors", { count: errors }));
  if (warnings > 0)
    parts.push(text(warnings === 1 ? "build.count.warning" : "build.count.warnings", { count: warnings }));
  return parts.join(", ");
}
