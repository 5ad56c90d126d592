// A form's upload zone against a fake host whose category folder can be deleted under it: the upload finds
// the folder afresh, and whatever the host still refuses is shown by name with the host's words.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { FILE_TOO_LARGE, MAX_UPLOAD_BYTES, type FolderRecord } from "@/lib/bridge";
import { installFakeShell } from "@/test/fake-shell";
import { UploadZone } from "./upload-zone";
import { categoryFolderCache, forgetCategoryFolders } from "@/documents/uploads";

const FOREIGN_KEY = "FOREIGN KEY constraint failed";

function installHost() {
  let next = 1;
  const folders: FolderRecord[] = [];
  const stored: [string, string | null][] = [];
  const fake = installFakeShell({
    ensure_category_folder_cmd: (a) => {
      let f = folders.find((x) => x.category === a.category);
      if (!f) {
        f = { id: `f${next++}`, name: String(a.defaultName), parent_id: null, category: String(a.category), created_at: "", updated_at: "" };
        folders.push(f);
      }
      return f;
    },
    save_upload: (a) => {
      const args = a.args as { fileName: string; folderId: string | null };
      if (args.folderId !== null && !folders.some((f) => f.id === args.folderId)) throw FOREIGN_KEY;
      stored.push([args.fileName, args.folderId]);
      return null;
    },
  });
  const deleteFolder = (id: string) => folders.splice(folders.findIndex((f) => f.id === id), 1);
  return { fake, folders, stored, deleteFolder };
}

function renderZone() {
  render(
    <>
      <UploadZone label="Wills" chooser="will-file" category="legal" lines="choose-many" multiple />
      <Toaster />
    </>,
  );
  return document.getElementById("will-file") as HTMLInputElement;
}

beforeEach(() => {
  categoryFolderCache.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("UploadZone", () => {
  it("stores into a fresh folder once the remembered one was deleted elsewhere, and forgets one the vault deleted", async () => {
    const host = installHost();
    const chooser = renderZone();
    await userEvent.upload(chooser, new File(["a"], "will.pdf"));
    await waitFor(() => expect(host.stored).toEqual([["will.pdf", "f1"]]));
    expect(categoryFolderCache.get("legal")).toBe("f1");

    // Deleted where this page did not see it: the host refuses the remembered id, the folder is found anew.
    host.deleteFolder("f1");
    await userEvent.upload(chooser, new File(["b"], "codicil.pdf"));
    await waitFor(() => expect(host.stored).toContainEqual(["codicil.pdf", "f2"]));
    expect(host.fake.commands().filter((c) => c === "save_upload")).toHaveLength(3);

    // Deleted by the vault of this page: nothing is sent to the old id at all.
    host.deleteFolder("f2");
    forgetCategoryFolders(["f2"]);
    await userEvent.upload(chooser, new File(["c"], "epa.pdf"));
    await waitFor(() => expect(host.stored).toContainEqual(["epa.pdf", "f3"]));
    expect(host.fake.commands().filter((c) => c === "save_upload")).toHaveLength(4);
    expect(screen.queryByText(/was not uploaded/)).toBeNull();
  });

  it("shows each refused file with the host's words and stores the others of the pick", async () => {
    const host = installHost();
    host.fake.handlers.ensure_category_folder_cmd = () => {
      throw "Failed to ensure folder: database is locked";
    };
    const chooser = renderZone();
    const huge = new File(["x"], "scan.tiff");
    Object.defineProperty(huge, "size", { value: MAX_UPLOAD_BYTES + 1 });
    fireEvent.change(chooser, { target: { files: [huge, new File(["b"], "deed.pdf")] } });
    expect(await screen.findByText(`"scan.tiff" was not uploaded: Failed to ensure folder: database is locked`)).toBeInTheDocument();
    expect(await screen.findByText(`"deed.pdf" was not uploaded: Failed to ensure folder: database is locked`)).toBeInTheDocument();

    host.fake.handlers.ensure_category_folder_cmd = () => ({ id: "f9", name: "Legal Documents", parent_id: null, category: "legal", created_at: "", updated_at: "" });
    host.folders.push({ id: "f9", name: "Legal Documents", parent_id: null, category: "legal", created_at: "", updated_at: "" });
    fireEvent.change(chooser, { target: { files: [huge, new File(["b"], "deed.pdf")] } });
    expect(await screen.findByText(`"scan.tiff" was not uploaded: ${FILE_TOO_LARGE}`)).toBeInTheDocument();
    await waitFor(() => expect(host.stored).toEqual([["deed.pdf", "f9"]]));
  });
});
