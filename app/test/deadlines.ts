// How long any wait in the pages' tests waits for its condition, and how long one test may run: generous, so
// that a busy two-core machine is slow without failing. Named here once; no test sets a budget of its own.
export const WAIT_MS = 60_000;
export const TEST_MS = 180_000;
