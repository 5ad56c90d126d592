import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UploadProgressText, uploadingText, useUploadProgress } from "./upload-progress";

let track: ReturnType<typeof useUploadProgress>["track"];
function Header() {
  const progress = useUploadProgress();
  track = progress.track;
  return <UploadProgressText text={progress.text} />;
}

describe("upload progress in the vault header", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("says nothing for the first second, then the name and whole percent taken, and clears at the end", async () => {
    render(<Header />);
    const file = new File([new Uint8Array(300)], "scan.pdf");
    let onTaken!: (n: number) => void;
    let finish!: () => void;
    let done!: Promise<void>;
    act(() => {
      done = track(file, (heard) => {
        onTaken = heard;
        return new Promise<void>((resolve) => (finish = resolve));
      });
    });
    act(() => onTaken(100));
    act(() => vi.advanceTimersByTime(999));
    expect(screen.queryByRole("status")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("status").textContent).toBe("Uploading scan.pdf (33%)");
    act(() => onTaken(299));
    expect(screen.getByRole("status").textContent).toBe("Uploading scan.pdf (99%)");
    await act(async () => {
      finish();
      await done;
    });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("a quick upload never shows, a failed one clears", async () => {
    render(<Header />);
    await act(() => track(new File(["a"], "a.txt"), async () => {}));
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.queryByRole("status")).toBeNull();
    let fail!: (e: unknown) => void;
    let failed!: Promise<unknown>;
    act(() => {
      failed = track(new File(["b"], "b.txt"), () => new Promise((_, reject) => (fail = reject))).catch((e) => e);
    });
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByRole("status").textContent).toBe("Uploading b.txt (0%)");
    await act(async () => {
      fail("disk full");
      expect(await failed).toBe("disk full");
    });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("an empty file reads 100%", () => {
    expect(uploadingText("e", 0, 0)).toBe("Uploading e (100%)");
  });
});
