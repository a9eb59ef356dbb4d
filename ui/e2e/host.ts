// Serves the built page on 127.0.0.1 with the window's content security policy, so the page runs
// under the same rules as in the program.
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { contentSecurityPolicy } from "../../product.json";

const kTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

export interface Host {
  url: string;
  close(): Promise<void>;
}

export async function startHost(dist: string): Promise<Host> {
  const server: Server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://host").pathname;
    const relative = normalize(path === "/" ? "/index.html" : path);
    const type = kTypes[extname(relative)];
    if (relative.includes("..") || !type) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(dist, relative));
      const headers: Record<string, string> = { "content-type": type, "cache-control": "no-store" };
      if (type.startsWith("text/html")) headers["content-security-policy"] = contentSecurityPolicy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("the host has no port");
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
