// The About dialog's native calls: the program's version and the web site's pages.
import { useEffect, useState } from "react";
import { appVersion, openWebsite } from "../../bridge";

// The version once the window has told it; null until then, and if it cannot.
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void appVersion().then((reply) => {
      if (live && reply.ok) setVersion(reply.value);
    });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

// Opens a page of the site in the web browser; the native side's reason when it cannot.
export async function openSitePage(url: string): Promise<string | null> {
  const reply = await openWebsite(url);
  return reply.ok ? null : reply.error;
}
