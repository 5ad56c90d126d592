import { afterEach, describe, expect, it, vi } from "vitest";
import { keepNewKey, keptKeys } from "./section-keys";

describe("keepNewKey", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    window.localStorage.clear();
  });

  it("keeps the key, and says so in words when local storage refuses it", () => {
    keepNewKey("s1", { encryptedDek: "k1", dekNonce: "n1" }, 1);
    expect(keptKeys("s1").map((k) => k.encryptedDek)).toEqual(["k1"]);

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("The quota has been exceeded.");
    });
    expect(() => keepNewKey("s2", { encryptedDek: "k2", dekNonce: "n2" }, 1)).toThrow(
      "This computer could not keep the section's key: The quota has been exceeded.",
    );
  });
});
