import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import * as bridge from "./bridge";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const answer = (value: unknown) => () => value;
const reject = (text: string) => () => {
  throw text;
};

describe("command wrappers send the arguments and defaults the host expects", () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["saveProfileData()", () => bridge.saveProfileData(), "save_profile_data", { profileJson: "{}" }],
    ["saveProfileData(p)", () => bridge.saveProfileData({ a: "1", b: true }), "save_profile_data", { profileJson: '{"a":"1","b":true}' }],
    ["maybeSnapshotProfile()", () => bridge.maybeSnapshotProfile(), "maybe_snapshot_profile_cmd", { stableDays: 3 }],
    ["maybeSnapshotProfile(7)", () => bridge.maybeSnapshotProfile(7), "maybe_snapshot_profile_cmd", { stableDays: 7 }],
    ["listFiles()", () => bridge.listFiles(), "list_files_cmd", { folderId: null, limit: 50 }],
    ["listFiles(f, 5)", () => bridge.listFiles("f", 5), "list_files_cmd", { folderId: "f", limit: 5 }],
    ["countFiles()", () => bridge.countFiles(), "count_files_cmd", {}],
    ["createFolder(n)", () => bridge.createFolder("Wills"), "create_folder_cmd", { name: "Wills", parentId: null, category: null }],
    ["createFolder(n, p)", () => bridge.createFolder("Wills", "p1"), "create_folder_cmd", { name: "Wills", parentId: "p1", category: null }],
    ["moveFile(f)", () => bridge.moveFile("f1"), "move_file_cmd", { fileId: "f1", folderId: null }],
    ["renameFolder", () => bridge.renameFolder("d1", "New"), "rename_folder_cmd", { folderId: "d1", name: "New" }],
    ["ensureCategoryFolder", () => bridge.ensureCategoryFolder("legal", "Legal"), "ensure_category_folder_cmd", { category: "legal", defaultName: "Legal" }],
    ["setFolderShares", () => bridge.setFolderShares("d1", [{ principal: "a@b.c", permission: "read" }]), "set_folder_shares_cmd", { folderId: "d1", shares: [{ principal: "a@b.c", permission: "read" }] }],
    ["initializeApp", () => bridge.initializeApp(), "initialize_app", {}],
  ])("%s", async (_name, run, command, args) => {
    shell.handlers[command] = answer(null);
    await run();
    expect(shell.calls).toEqual([{ command, args }]);
  });

  it("initializeApp drops the host's result", async () => {
    shell.handlers.initialize_app = answer({ data_dir: "/d", public_key_b64: "k" });
    await expect(bridge.initializeApp()).resolves.toBeUndefined();
  });

  it("isDesktopShell and getInvoke see the shell's invoke function", async () => {
    expect(bridge.isDesktopShell()).toBe(true);
    shell.handlers.x = (a) => a;
    await expect(bridge.getInvoke()("x", { k: 1 })).resolves.toEqual({ k: 1 });
  });
});

describe("what a host failure becomes", () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["initializeApp resolves", () => bridge.initializeApp(), "initialize_app", undefined],
    ["maybeSnapshotProfile resolves", () => bridge.maybeSnapshotProfile(), "maybe_snapshot_profile_cmd", undefined],
    ["getDataDir answers null", () => bridge.getDataDir(), "get_data_dir_cmd", null],
    ["openDataDir answers null", () => bridge.openDataDir(), "open_data_dir_cmd", null],
  ])("%s", async (_name, run, command, expected) => {
    shell.handlers[command] = reject("Database error: disk full");
    await expect(run()).resolves.toBe(expected);
  });

  it.each<[string, () => Promise<unknown>, string]>([
    ["saveProfileData", () => bridge.saveProfileData({}), "save_profile_data"],
    ["openProfilePdf", () => bridge.openProfilePdf(), "open_profile_pdf_cmd"],
    ["openProfileCsv", () => bridge.openProfileCsv(), "open_profile_csv_cmd"],
    ["listFolders", () => bridge.listFolders(), "list_folders_cmd"],
    ["deleteFile", () => bridge.deleteFile("f"), "delete_file_cmd"],
    ["deleteFolder", () => bridge.deleteFolder("d"), "delete_folder_cmd"],
    ["getPublicKey", () => bridge.getPublicKey(), "get_public_key"],
    ["readStoredProfile", () => bridge.readStoredProfile(), "load_profile_data"],
  ])("%s rejects with the host's text unchanged", async (_name, run, command) => {
    shell.handlers[command] = reject("Folder not found: d");
    await expect(run()).rejects.toBe("Folder not found: d");
  });

  it("getDataDir logs the command's failure line", async () => {
    shell.handlers.get_data_dir_cmd = reject("no home");
    await bridge.getDataDir();
    expect(console.error).toHaveBeenCalledWith("get_data_dir_cmd failed", "no home");
  });
});

describe("readStoredProfile", () => {
  it.each([
    ["a failed load", () => Promise.reject("database is locked"), "database is locked"],
    ["text that is not JSON", answer("{not json"), "The stored profile could not be read"],
    ["JSON that is not an object", answer("[1,2]"), "The stored profile could not be read"],
  ])("throws for %s: no failure passes for an empty profile", async (_name, handler, error) => {
    shell.handlers.load_profile_data = handler;
    await expect(bridge.readStoredProfile()).rejects.toSatisfy((e) => String(e instanceof Error ? e.message : e) === error);
  });

  it.each([null, "", "null"])("gives null for %j: no profile is stored", async (stored) => {
    shell.handlers.load_profile_data = answer(stored);
    await expect(bridge.readStoredProfile()).resolves.toBeNull();
  });

  it("gives the parsed profile and logs its field count, not its values", async () => {
    shell.handlers.load_profile_data = answer('{"personal.firstName":"Ada","_lastModified":5}');
    await expect(bridge.readStoredProfile()).resolves.toEqual({ "personal.firstName": "Ada", _lastModified: 5 });
    expect(console.log).toHaveBeenCalledWith("[LOAD] Profile loaded successfully, field count:", 2);
    const logged = JSON.stringify(vi.mocked(console.log).mock.calls);
    expect(logged).not.toContain("Ada");
  });

  it("saveProfileData logs the length, never the profile", async () => {
    shell.handlers.save_profile_data = answer(null);
    await bridge.saveProfileData({ secret: "hunter2" });
    const logged = JSON.stringify(vi.mocked(console.log).mock.calls);
    expect(logged).toContain("[SAVE] Saving profile, data length:");
    expect(logged).toContain("[SAVE] Profile saved successfully");
    expect(logged).not.toContain("hunter2");
  });
});

describe("saveUpload", () => {
  it("sends the file itself beside the name, kind, mime and folder, and passes the bytes taken on", async () => {
    shell.handlers.save_upload = answer({ id: "r" });
    const upload = vi.spyOn(window.__ORVANEL__!.core, "upload");
    const taken: number[] = [];
    const file = new File([new Uint8Array([0, 255, 7])], "a.pdf", { type: "application/pdf" });
    await bridge.saveUpload(file, "image", "d1", (n) => taken.push(n));
    expect(upload).toHaveBeenCalledWith(
      "save_upload",
      { args: { fileName: "a.pdf", kind: "image", mime: "application/pdf", folderId: "d1" } },
      file,
      expect.any(Function),
    );
    expect(shell.calls[0].args).toEqual({
      args: { fileBytes: [0, 255, 7], fileName: "a.pdf", kind: "image", mime: "application/pdf", folderId: "d1" },
    });
    expect(taken).toEqual([3]);
  });

  it("defaults to a document and sends mime null for a file without a type", async () => {
    shell.handlers.save_upload = answer({ id: "r" });
    await expect(bridge.saveUpload(new File([], "empty"))).resolves.toBeUndefined();
    expect(shell.calls[0].args).toEqual({
      args: { fileBytes: [], fileName: "empty", kind: "document", mime: null, folderId: null },
    });
  });

  it("refuses a file over the limit before reading it", async () => {
    const read = vi.fn();
    const big = { name: "big.bin", type: "", size: bridge.MAX_UPLOAD_BYTES + 1, arrayBuffer: read } as unknown as File;
    await expect(bridge.saveUpload(big)).rejects.toBe("File too large (limit 104857600 bytes)");
    expect(read).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
  });

  it("passes the host's refusal on", async () => {
    shell.handlers.save_upload = reject("Failed to write upload: No space left on device (os error 28)");
    await expect(bridge.saveUpload(new File(["x"], "x.txt"))).rejects.toMatch(/^Failed to write upload/);
  });
});
