// Waiting for the window's next painted frame, so that work split in steps lets each step be seen.

/** The longest a wait for a frame lasts: a hidden or minimised window paints none. */
export const FRAME_WAIT_MS = 100;

/** Runs `then` once, after the next frame or FRAME_WAIT_MS, whichever comes first; the result cancels it. */
export function afterNextFrame(then: () => void): () => void {
  const run = () => {
    cancel();
    then();
  };
  const frame = requestAnimationFrame(run);
  const unpainted = setTimeout(run, FRAME_WAIT_MS);
  const cancel = () => {
    cancelAnimationFrame(frame);
    clearTimeout(unpainted);
  };
  return cancel;
}

/** Settles after the next frame or FRAME_WAIT_MS. */
export const nextFrame = () => new Promise<void>((resolve) => afterNextFrame(resolve));
