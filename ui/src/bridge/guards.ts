// Shape checks for what the native side answers: a reply is never trusted unchecked.

export type Guard<T> = (value: unknown) => value is T;

export const isNull: Guard<null> = (v): v is null => v === null;
export const isString: Guard<string> = (v): v is string => typeof v === "string";
export const isBoolean: Guard<boolean> = (v): v is boolean => typeof v === "boolean";
export const isNumber: Guard<number> = (v): v is number => typeof v === "number" && Number.isFinite(v);
export const isCount: Guard<number> = (v): v is number => Number.isSafeInteger(v) && (v as number) >= 0;

// A whole number from 0 to `max`; -0 counts as 0, as the native side reads it.
export function integerUpTo(max: number): Guard<number> {
  return (v): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= max;
}

export function nullable<T>(guard: Guard<T>): Guard<T | null> {
  return (v): v is T | null => v === null || guard(v);
}

export function arrayOf<T>(guard: Guard<T>): Guard<T[]> {
  return (v): v is T[] => Array.isArray(v) && v.every(guard);
}

type Tuple<T, N extends number, Acc extends T[] = []> = Acc["length"] extends N ? Acc : Tuple<T, N, [...Acc, T]>;

// An array of exactly `length` elements, each passing `guard`.
export function tupleOf<T, const N extends number>(guard: Guard<T>, length: N): Guard<Tuple<T, N>> {
  return (v): v is Tuple<T, N> => Array.isArray(v) && v.length === length && v.every(guard);
}

export function oneOf<const T extends readonly string[]>(values: T): Guard<T[number]> {
  return (v): v is T[number] => typeof v === "string" && values.includes(v);
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// An object holding at least these keys, each passing its guard; other keys are ignored.
export function shape<T>(fields: { [K in keyof T]-?: Guard<T[K]> }): Guard<T> {
  return (v): v is T =>
    isRecord(v) &&
    Object.entries(fields).every(([key, guard]) => (guard as Guard<unknown>)(v[key]));
}
