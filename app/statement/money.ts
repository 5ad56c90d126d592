// Exact decimal arithmetic for the statement's dollar amounts. Item values arrive as JS numbers typed by the
// user; summing them as floats drifts (0.1 + 0.2 + … can land just under a half and round the wrong way), so
// every number is taken at its shortest decimal spelling and summed as a scaled integer.

/** coef × 10^exp, exactly. */
export interface Money {
  coef: bigint;
  exp: number;
}

export const ZERO: Money = { coef: 0n, exp: 0 };

const pow10 = (n: number) => 10n ** BigInt(n);

/** The exact decimal a number prints as; a non-finite value counts as nothing rather than poisoning a total. */
export function toMoney(value: number): Money {
  if (!Number.isFinite(value) || value === 0) return ZERO;
  const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(value));
  if (!m) return ZERO;
  const [, sign, int, frac = "", e = "0"] = m;
  const coef = BigInt(`${sign}${int}${frac}`);
  return { coef, exp: Number(e) - frac.length };
}

function align(a: Money, b: Money): [bigint, bigint, number] {
  const exp = Math.min(a.exp, b.exp);
  return [a.coef * pow10(a.exp - exp), b.coef * pow10(b.exp - exp), exp];
}

export function add(a: Money, b: Money): Money {
  const [x, y, exp] = align(a, b);
  return { coef: x + y, exp };
}

export function subtract(a: Money, b: Money): Money {
  const [x, y, exp] = align(a, b);
  return { coef: x - y, exp };
}

export function sum(values: Iterable<number>): Money {
  let total = ZERO;
  for (const v of values) total = add(total, toMoney(v));
  return total;
}

export const sign = (a: Money) => (a.coef > 0n ? 1 : a.coef < 0n ? -1 : 0);

/** n / d rounded to an integer, halves away from zero. */
function divRound(n: bigint, d: bigint): bigint {
  if (d < 0n) {
    n = -n;
    d = -d;
  }
  const q = n / d;
  const r = n % d;
  const twice = (r < 0n ? -r : r) * 2n;
  if (twice >= d) return n < 0n ? q - 1n : q + 1n;
  return q;
}

/** Whole dollars, halves away from zero. */
export function roundToDollars(a: Money): bigint {
  if (a.exp >= 0) return a.coef * pow10(a.exp);
  return divRound(a.coef, pow10(-a.exp));
}

/** part / whole × 100 in tenths of a percent, halves away from zero; whole must not be zero. */
export function percentTenths(part: Money, whole: Money): bigint {
  const [p, w] = align(part, whole);
  return divRound(p * 1000n, w);
}

/** Tenths of a percent as text with one decimal ("75.0"). */
export function formatTenths(tenths: bigint): string {
  const neg = tenths < 0n;
  const abs = neg ? -tenths : tenths;
  return `${neg ? "-" : ""}${abs / 10n}.${abs % 10n}`;
}

/** Tenths of a percent as a bar width, clamped to 0 … 100. */
export function barPercent(tenths: bigint): number {
  return Math.min(100, Math.max(0, Number(tenths) / 10));
}

const usd = new Intl.NumberFormat("en-US", {
  style: "currency",
  currency: "USD",
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
});

/** US dollars without decimals, halves away from zero: 1234.5 gives "$1,235", -1234.5 gives "-$1,235". */
export function formatCurrency(amount: number | Money): string {
  const money = typeof amount === "number" ? toMoney(amount) : amount;
  return usd.format(roundToDollars(money));
}
