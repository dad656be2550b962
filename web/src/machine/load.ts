// The status bar's machine load: one `machine_load` sample made into its text.
export interface MachineLoadSample {
  cpuPercent: number;
  memUsedBytes: number;
  memTotalBytes: number;
}

const GIB = 1024 ** 3;

// The sample when all three values are finite numbers and the total is above 0; null otherwise.
export function validSample(payload: unknown): MachineLoadSample | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
  if (!finite(p.cpuPercent) || !finite(p.memUsedBytes) || !finite(p.memTotalBytes)) return null;
  if (!(p.memTotalBytes > 0)) return null;
  return { cpuPercent: p.cpuPercent, memUsedBytes: p.memUsedBytes, memTotalBytes: p.memTotalBytes };
}

// The parameters of "statusBar.machineLoadValue": cpu rounded, memory in GiB with one decimal.
export function machineLoadParams(sample: MachineLoadSample): { cpu: number; used: string; total: string } {
  return {
    cpu: Math.round(sample.cpuPercent),
    used: (sample.memUsedBytes / GIB).toFixed(1),
    total: (sample.memTotalBytes / GIB).toFixed(1),
  };
}

// The sample the status item is given after `shown` (the one it has): `shown` itself while the new
// one reads the same, so that a sample that changes none of its figures draws nothing.
export function sampleToShow(shown: MachineLoadSample | null, sample: MachineLoadSample): MachineLoadSample {
  if (!shown) return sample;
  const was = machineLoadParams(shown);
  const now = machineLoadParams(sample);
  return was.cpu === now.cpu && was.used === now.used && was.total === now.total ? shown : sample;
}
