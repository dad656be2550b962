// The mobile access server's six commands and its change event.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

interface TailscaleChecks {
  cli: boolean;
  running: boolean;
  dnsName?: string;
  https: boolean;
  funnel: boolean;
  serveConflict?: string;
}

export interface MobileDevice {
  id: string;
  name: string;
  createdAt: string;
  lastUsedAt?: string;
  revoked: boolean;
}

export interface MobileStatus {
  state: "on" | "off" | "failed";
  reason?: string;
  tailscale: TailscaleChecks;
  port: number;
  httpsPort: number;
  url?: string;
  devices: MobileDevice[];
}

interface MobilePlan {
  command: string[];
}

export interface MobilePairing {
  svg: string;
  expiresAt: string;
}

export interface Ports {
  port: number;
  httpsPort: number;
}

export const mobileAccessStatus = () => invoke<MobileStatus>("mobile_access_status");
export const mobileAccessPlan = (ports: Ports) => invoke<MobilePlan>("mobile_access_plan", { ...ports });
export const mobileAccessEnable = (ports: Ports) => invoke<MobileStatus>("mobile_access_enable", { ...ports });
export const mobileAccessDisable = () => invoke<MobileStatus>("mobile_access_disable");
export const mobilePairingStart = () => invoke<MobilePairing>("mobile_pairing_start");
export const mobileDeviceRevoke = (deviceId: string) => invoke<MobileStatus>("mobile_device_revoke", { deviceId });

export const onMobileAccessChanged = (handler: () => void): UnlistenFn =>
  subscribe("mobile_access_changed", () => handler());
