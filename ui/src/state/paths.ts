// Path texts as the shell delivers them. Paths may come with either separator (a Windows path
// keeps its backslashes), so nothing here asks the platform which one it uses.

const lastSeparator = (p: string) => Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\"));

// The last piece after any separator; a path ending in a separator is shown whole.
export function baseName(p: string): string {
  const piece = p.slice(lastSeparator(p) + 1);
  return piece === "" ? p : piece;
}

// The text before the last separator; a bare name is its own folder.
export function parentFolder(p: string): string {
  const at = lastSeparator(p);
  return at < 0 ? p : p.slice(0, at);
}

// Joins with the separator the folder already uses, so a Windows folder stays one.
export function joinPath(folder: string, name: string): string {
  const separator = folder.includes("\\") ? "\\" : "/";
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

// A folder with a "/"-separated sub-folder below it, each piece joined in the folder's own style.
export function joinSubfolder(folder: string, subdir: string): string {
  return subdir.split("/").filter((piece) => piece !== "").reduce(joinPath, folder);
}

// The folder a file was found under: its own folder less the sub-folders the walk went through
// (the native walk joins with "/"), so that outputs laid out by sub-folder below it land beside
// their sources, as a single file's do.
export function walkedFolder(path: string, subdir: string): string {
  const folder = parentFolder(path);
  const below = `/${subdir}`;
  if (subdir === "" || !folder.endsWith(below)) return folder;
  return folder.slice(0, -below.length) || "/";
}
