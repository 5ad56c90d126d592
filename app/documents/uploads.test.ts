import { beforeEach, describe, expect, it } from "vitest";
import { installFakeShell } from "@/test/fake-shell";
import { categoryFolderCache, primeCategoryFolderCache, uploadToCategory } from "./uploads";

const folder = (id: string, category: string | null) => ({
  id,
  name: id,
  parent_id: null,
  category,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
});

describe("uploads into category folders", () => {
  beforeEach(() => categoryFolderCache.clear());

  it("asks the host for a category's folder once, and names unknown categories by their text", async () => {
    const fake = installFakeShell({
      ensure_category_folder_cmd: (a) => folder(`f-${a.category}`, String(a.category)),
      save_upload: () => null,
    });
    await uploadToCategory(new File(["a"], "will.pdf", { type: "application/pdf" }), "legal");
    await uploadToCategory(new File(["b"], "epa.pdf"), "legal");
    await uploadToCategory(new File(["c"], "x.txt"), "hobbies");
    const ensures = fake.calls.filter((c) => c.command === "ensure_category_folder_cmd").map((c) => c.args);
    expect(ensures).toEqual([
      { category: "legal", defaultName: "Legal Documents" },
      { category: "hobbies", defaultName: "hobbies" },
    ]);
    const uploads = fake.calls.filter((c) => c.command === "save_upload").map((c) => c.args.args as Record<string, unknown>);
    expect(uploads.map((u) => [u.fileName, u.folderId, u.kind, u.mime])).toEqual([
      ["will.pdf", "f-legal", "document", "application/pdf"],
      ["epa.pdf", "f-legal", "document", null],
      ["x.txt", "f-hobbies", "document", null],
    ]);
  });

  it("does not remember a failed folder lookup, and primes from the host's categorised folders", async () => {
    let fail = true;
    const fake = installFakeShell({
      ensure_category_folder_cmd: () => {
        if (fail) throw "Failed to ensure folder: disk full";
        return folder("f-med", "medical");
      },
      save_upload: () => null,
      list_folders_cmd: () => [folder("f-trusts", "trusts"), folder("mine", null)],
    });
    await expect(uploadToCategory(new File(["a"], "a"), "medical")).rejects.toBe("Failed to ensure folder: disk full");
    fail = false;
    await uploadToCategory(new File(["a"], "a"), "medical");
    expect(fake.commands().filter((c) => c === "ensure_category_folder_cmd")).toHaveLength(2);
    await primeCategoryFolderCache();
    expect([...categoryFolderCache]).toEqual([
      ["medical", "f-med"],
      ["trusts", "f-trusts"],
    ]);
  });
});
