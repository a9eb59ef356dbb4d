// The window's own operations: native dialogs and the application version.
import { native, type FileFilter } from "./native";
import { arrayOf, isBoolean, isString, nullable } from "./guards";
import { checked } from "./commands";

const isPathList = nullable(arrayOf(isString));
const isPath = nullable(isString);

// Several files; null when the user cancelled.
export function openFiles(options: { title?: string; filters: FileFilter[] }) {
  return checked("openFiles", () => native().openFiles({ ...options, multiple: true }), isPathList);
}

// One folder; null when the user cancelled.
export function chooseFolder(options: { title?: string } = {}) {
  return checked("chooseFolder", () => native().chooseFolder(options), isPath);
}

// Several folders; null when the user cancelled.
export function chooseFolders(options: { title?: string } = {}) {
  return checked("chooseFolder", () => native().chooseFolder({ ...options, multiple: true }), isPathList);
}

// One destination path; null when the user cancelled.
export function saveFile(options: { title?: string; filters: FileFilter[]; defaultPath?: string }) {
  return checked("saveFile", () => native().saveFile(options), isPath);
}

// A warning with two buttons; true when the user pressed the OK button.
export function confirmWarning(options: { title: string; message: string; okLabel: string; cancelLabel: string }) {
  return checked("messageBox", () => native().messageBox({ ...options, kind: "warning" }), isBoolean);
}

export function appVersion() {
  return checked("version", () => native().version(), isString);
}
