// The generated guards against the native side's own texts (records.samples.json, written from
// the C++ encoders and decoders by vantorel-record-samples): a reply the native side writes must
// pass, and a value it refuses to read must not.
import { describe, expect, it } from "vitest";
import samples from "./records.samples.json";
import * as records from "./records.generated";
import type { Guard } from "./guards";

const guards = new Map<string, Guard<unknown>>();
for (const [name, value] of Object.entries(records)) {
  if (name.startsWith("is") && typeof value === "function") guards.set(name, value as Guard<unknown>);
}

describe.each(Object.entries(samples))("%s", (name, { accepted, refused }) => {
  const guard = guards.get(`is${name}`);

  it("accepts every text the native side writes", () => {
    expect(guard).toBeDefined();
    expect(accepted.filter((text) => !guard?.(JSON.parse(text)))).toEqual([]);
  });

  it("refuses every text the native side refuses to read", () => {
    expect(refused.filter((text) => guard?.(JSON.parse(text)))).toEqual([]);
  });
});

it("has the native side's texts for every guard", () => {
  expect(Object.keys(samples).map((name) => `is${name}`).sort()).toEqual([...guards.keys()].sort());
});
