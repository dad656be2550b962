// Which viewer shows a file: the registered viewers by priority over the file's probe, and the pure
// helpers of the hex and image viewers.
import type { ComponentType } from "react";
import { fsReadRange } from "../ipc/files";
import { type FileProbe } from "./api";

export const TOO_LARGE_BYTES = 52_428_800;

export interface ViewerProps {
  threadId: string;
  root: string;
  path: string;
  probe: FileProbe | null;
  groupId: string;
  tabKey: string;
  active: boolean;
}

interface Viewer {
  id: string;
  matches(path: string, probe: FileProbe | null): boolean;
  priority: number;
  document: boolean;
  View: ComponentType<ViewerProps>;
}

const viewers = new Map<string, Viewer>();
let order = 0;
const registered = new Map<string, number>();

export function registerViewer(viewer: Viewer): () => void {
  viewers.set(viewer.id, viewer);
  registered.set(viewer.id, order++);
  return () => {
    if (viewers.get(viewer.id) === viewer) viewers.delete(viewer.id);
  };
}

function tooLarge(probe: FileProbe | null): boolean {
  return !!probe && (probe.tooLarge || probe.size > TOO_LARGE_BYTES);
}

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "ico", "bmp", "avif"]);

function extensionOf(path: string): string {
  const name = path.split("/").pop() ?? path;
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

function isImage(path: string): boolean {
  return IMAGE.has(extensionOf(path));
}

// The highest priority that matches; ties go to the later registered. With `asText`, the text viewer.
export function chooseViewer(path: string, probe: FileProbe | null, asText: boolean): Viewer | null {
  if (asText) return viewers.get("text") ?? null;
  let best: Viewer | null = null;
  for (const v of viewers.values()) {
    if (!v.matches(path, probe)) continue;
    if (
      !best ||
      v.priority > best.priority ||
      (v.priority === best.priority && registered.get(v.id)! > registered.get(best.id)!)
    )
      best = v;
  }
  return best;
}

export const imageMatches = (path: string, probe: FileProbe | null) => isImage(path) && !tooLarge(probe);
export const hexMatches = (path: string, probe: FileProbe | null) =>
  tooLarge(probe) || (!!probe?.binary && !isImage(path));

export const HEX_ROW = 16;
export const HEX_ROW_PX = 20;
export const HEX_CHUNK = 16 * 1024;
export const HEX_MAX_PX = 8_000_000;

// 1024 steps; no decimals from 100 up, one below; the byte count after it.
export function sizeText(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  const shown = u === 0 ? String(bytes) : v >= 100 ? v.toFixed(0) : v.toFixed(1);
  return `${shown} ${units[u]} (${bytes.toLocaleString("en-US")} bytes)`;
}

export function offsetDigits(size: number): number {
  return Math.max(8, size.toString(16).length);
}

export function hexRow(
  bytes: Uint8Array,
  offset: number,
  digits: number,
): { offset: string; hex: string; text: string } {
  const hex: string[] = [];
  let chars = "";
  for (let i = 0; i < HEX_ROW; i++) {
    if (i < bytes.length) {
      hex.push(bytes[i].toString(16).padStart(2, "0"));
      chars += bytes[i] >= 32 && bytes[i] <= 126 ? String.fromCharCode(bytes[i]) : ".";
    }
  }
  const first = hex.slice(0, 8).join(" ");
  const second = hex.slice(8).join(" ");
  return {
    offset: offset.toString(16).padStart(digits, "0"),
    hex: second ? `${first}  ${second}` : first,
    text: chars,
  };
}

// Zoom steps multiply or divide by 1.25 within 1/32..64; a step across 100% stops there.
export function zoomStep(zoom: number, inward: boolean): number {
  const next = inward ? zoom * 1.25 : zoom / 1.25;
  const clamped = Math.min(64, Math.max(1 / 32, next));
  if ((zoom < 1 && clamped > 1) || (zoom > 1 && clamped < 1)) return 1;
  return clamped;
}

export function fitZoom(width: number, height: number, boxW: number, boxH: number): number {
  if (width <= 0 || height <= 0 || boxW <= 0 || boxH <= 0) return 1;
  return Math.min(1, boxW / width, boxH / height);
}

export function decodeBase64(data: string): Uint8Array {
  const bin = atob(data);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// The start of a file (at most `limit` bytes) as UTF-8 text; the read comes back in base64.
export async function readFileText(threadId: string, root: string, path: string, limit: number): Promise<string> {
  const r = await fsReadRange(threadId, root, path, 0, limit);
  return new TextDecoder().decode(decodeBase64(r.data));
}
