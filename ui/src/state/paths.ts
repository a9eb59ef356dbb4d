// Path texts as the shell delivers them. Paths may come with either separator (a Windows path
// keeps its backslashes), so nothing here asks the platform which one it uses.
//
// A path is kept exactly as received, never normalised or re-encoded: it is what the native side
// is sent back. A file name that is not UTF-8 (Latin-1 from an older system) arrives with each
// stray byte as a lone surrogate, U+DC80 to U+DCFF; only readable() turns those into something a
// person can read, for showing.

const surrogate = /[\uD800-\uDFFF]/;

// Text as the page shows it: each lone surrogate becomes the replacement mark U+FFFD, as a byte
// that is not text is shown anywhere else. For display, titles and announcements only.
export function readable(text: string): string {
  if (!surrogate.test(text)) return text;
  let shown = "";
  // A string's iterator gives a pair as one character and a lone surrogate alone.
  for (const character of text) shown += character.length === 1 && surrogate.test(character) ? "\uFFFD" : character;
  return shown;
}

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
