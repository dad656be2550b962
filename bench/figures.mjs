// What the benchmarks print beside their figures: a median, a geometric mean, and the machine's load.
import { readFileSync } from "node:fs";

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The geometric mean, for ratios: 0.8x and 1.25x even out.
export const geometricMean = (values) =>
  Math.exp(values.reduce((sum, v) => sum + Math.log(v), 0) / values.length);

// The load averages over 1, 5 and 15 minutes.
export const load = () =>
  readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
