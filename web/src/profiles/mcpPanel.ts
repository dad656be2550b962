// The pure parts of a profile's MCP integration panel: the summary badge, comparing vías and showing
// a vía without the values of its environment.
import type { McpTest, McpVehicle } from "./api";

type McpSummary = "notTested" | "incomplete" | "threadUnverified" | "verified";

export function mcpSummary(test: McpTest | undefined): McpSummary {
  if (!test) return "notTested";
  const checks = [test.registry, test.executable, test.response, test.identity];
  if (checks.some((c) => c?.result === "failed")) return "incomplete";
  if (test.identity?.result === "unverified") return "threadUnverified";
  if (checks.some((c) => c?.result === "unverified")) return "incomplete";
  return "verified";
}

// JSON with the members of every object in key order.
export function canonicalJson(value: unknown): string {
  const sort = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(sort)
      : v && typeof v === "object"
        ? Object.fromEntries(
            Object.keys(v as object)
              .sort()
              .map((k) => [k, sort((v as Record<string, unknown>)[k])]),
          )
        : v;
  return JSON.stringify(sort(value ?? null));
}

// A vía as shown: indented by two spaces, `env` as the list of its keys each followed by "=…".
export function shownVia(via: McpVehicle | undefined): string | null {
  if (!via) return null;
  const { env, ...rest } = via;
  return JSON.stringify(env ? { ...rest, env: Object.keys(env).map((k) => `${k}=…`) } : rest, null, 2);
}
