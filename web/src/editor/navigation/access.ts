// The Find Usages window's choices kept in local storage: the access filter (shared with the Show
// Usages popup), the preview switch, and the popup's own preview switch.
import { Store } from "../../state";
import { logFailure } from "../../floor/notifications";

const VIEW_KEY = "tarnwick.usages.view.v1";
const ACCESS_KEY = "tarnwick.usages.accessFilter.v1";

function readJson<T>(key: string): T | null {
  try {
    return JSON.parse(localStorage.getItem(key) ?? "null") as T | null;
  } catch {
    return null;
  }
}
function writeJson(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (error) {
    // Refused: the choice holds for this page.
    logFailure("a usages choice could not be stored", error);
  }
}

interface AccessFilter {
  read: boolean;
  write: boolean;
}
// Both shown by default; a stored filter that hides both is ignored.
/** @testOnly */
export function storedAccessFilter(): AccessFilter {
  const v = readJson<Partial<AccessFilter>>(ACCESS_KEY);
  const f = { read: v?.read !== false, write: v?.write !== false };
  return f.read || f.write ? f : { read: true, write: true };
}
export const accessFilter = new Store<AccessFilter>(storedAccessFilter());
accessFilter.subscribe(() => writeJson(ACCESS_KEY, accessFilter.get()));

// An entry without an access class is a read; a read-and-write passes either filter.
export const passesAccess = (f: AccessFilter, e: { access?: string }) =>
  e.access === "write" ? f.write : e.access === "readWrite" ? f.read || f.write : f.read;

export const previewShown = new Store<boolean>(readJson<{ preview?: boolean }>(VIEW_KEY)?.preview !== false);
previewShown.subscribe(() => writeJson(VIEW_KEY, { preview: previewShown.get() }));

const POPUP_PREVIEW_KEY = "tarnwick.usages.popupPreview.v1";
export const popupPreviewShown = new Store<boolean>(readPopupPreview());
popupPreviewShown.subscribe(() => {
  try {
    localStorage.setItem(POPUP_PREVIEW_KEY, String(popupPreviewShown.get()));
  } catch (error) {
    // Refused: the choice holds for this page.
    logFailure("the usages preview choice could not be stored", error);
  }
});
function readPopupPreview(): boolean {
  try {
    return localStorage.getItem(POPUP_PREVIEW_KEY) === "true";
  } catch {
    return false;
  }
}
