// The tab's sync message takes its colour from how the sync ended, not from the words of the text: a failure
// whose reason happens to say "successfully" is still a failure.
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it, vi } from "vitest";
import { sectionsApi } from "@/lib/api";
import { installFakeShell } from "@/test/fake-shell";
import { SharingTab } from "./sharing-tab";

type Sync = () => Promise<{ success: boolean; error?: string }>;
const sync = vi.hoisted(() => ({ run: (() => Promise.resolve({ success: true })) as Sync }));
vi.mock("../cloud/cloud-sync", async (original) => ({
  ...(await original<typeof import("../cloud/cloud-sync")>()),
  syncEntireProfile: () => sync.run(),
}));

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  installFakeShell();
  vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({ sections: [] });
  vi.spyOn(sectionsApi, "getSharedWithMe").mockResolvedValue({ sections: [] });
  vi.spyOn(sectionsApi, "getOutgoingShares").mockResolvedValue({ recipients: [] });
});

it.each([
  [
    "a sync that went through",
    () => Promise.resolve({ success: true }),
    "✅ Profile synced successfully! Your information is now available to share.",
    "text-green-700",
  ],
  [
    "a failure whose reason says successfully",
    () => Promise.resolve({ success: false, error: "Uploaded 1 sections successfully, but 1 failed" }),
    "❌ Sync failed: Uploaded 1 sections successfully, but 1 failed",
    "text-destructive",
  ],
  [
    "a thrown failure whose reason says successfully",
    () => Promise.reject(new Error("the key was stored successfully, the upload was not")),
    "❌ Sync error: the key was stored successfully, the upload was not",
    "text-destructive",
  ],
] as [string, Sync, string, string][])("%s is shown in its own colour", async (_, run, text, colour) => {
  sync.run = run;
  render(<SharingTab />);
  await userEvent.click(await screen.findByRole("button", { name: "Sync Profile to Sections" }));
  expect(await screen.findByText(text)).toHaveClass(colour);
});

it("a sync that failed for some sections shows those it uploaded", async () => {
  sync.run = async () => {
    vi.mocked(sectionsApi.getMySections).mockResolvedValue({
      sections: [{ id: "s1", sectionName: "personal_information", version: 1 }],
    } as Awaited<ReturnType<typeof sectionsApi.getMySections>>);
    return { success: false, error: "Uploaded 1 sections, but 1 failed" };
  };
  render(<SharingTab />);
  await userEvent.click(await screen.findByRole("button", { name: "Sync Profile to Sections" }));
  expect(await screen.findByText("1 section available to share")).toBeInTheDocument();
});
