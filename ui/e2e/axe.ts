// axe-core over the page as it stands, in the page itself. The script is handed to the page
// through the debugging protocol, which the page's content security policy does not govern, so
// the page runs under the same rules as in the window.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Violation {
  id: string;
  impact: string | null;
  help: string;
  targets: string[];
}

export async function axeViolations(page: Page): Promise<Violation[]> {
  const loaded = await page.evaluate(() => "axe" in window);
  if (!loaded) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    type AxeResults = {
      violations: { id: string; impact: string | null; help: string; nodes: { target: unknown[] }[] }[];
    };
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<AxeResults> } }).axe;
    const results = await axe.run(document, { resultTypes: ["violations"] });
    return results.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => String(n.target.join(" "))),
    }));
  });
}

// The serious and critical ones: what a user of assistive technology runs into.
export const blocking = (violations: Violation[]) =>
  violations.filter((v) => v.impact === "serious" || v.impact === "critical");

export const describeViolations = (violations: Violation[]) =>
  violations.map((v) => `${v.impact} ${v.id} (${v.targets.length}): ${v.help}; ${v.targets.slice(0, 4).join(", ")}`)
    .join("\n  ");
