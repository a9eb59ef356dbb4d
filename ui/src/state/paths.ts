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
