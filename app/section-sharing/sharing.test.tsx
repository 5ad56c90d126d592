// The screens' own rules against scripted backend answers: the history's grouping, the failure views, the
// role badge and the shared-with-me page.
import { act, configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient, sectionsApi, SERVER_UNREACHABLE } from "@/lib/api";
import { installFakeShell } from "@/test/fake-shell";
import SharedWithMePage from "../shared/page";
import { ShareSectionsDialog } from "./share-sections-dialog";
import { SharedSectionViewer } from "./shared-section-viewer";
import { RoleBadge, sectionLabel } from "./sharing-common";
import { SharingTab } from "./sharing-tab";
import type { SectionChange, SharedSection } from "./sharing-types";
import { unopenableText } from "./use-shared-section";

// The suite runs beside builds and other tests: wait as a busy machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const json = (body: unknown, status = 200) =>
  ({ status, statusText: "", headers: new Headers(), text: async () => JSON.stringify(body) }) as const;

const section: SharedSection = {
  sectionId: "s1",
  sectionName: "estate_planning",
  ownerEmail: "owner@example.test",
  role: "suggester",
  version: 3,
  shareId: "sh1",
  encryptedDek: "AAAA",
};

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

it.each([
  ["estate_planning", "Estate Planning"],
  ["information_profile", "Information Profile"],
  ["loans", "Loans"],
])("%s is labelled %s", (name, label) => expect(sectionLabel(name)).toBe(label));

it.each([
  ["viewer", "Viewer"],
  ["suggester", "Suggester"],
  ["editor", "Suggester"],
  ["owner", "Suggester"],
])("role %s shows the %s badge", (role, text) => {
  render(<RoleBadge role={role} />);
  expect(screen.getByText(text)).toBeInTheDocument();
});

describe("SharedSectionViewer", () => {
  function open(s: SharedSection | null, keyAnswer: Response) {
    installFakeShell({ decrypt_shared_section: () => ({ plaintext: '{"will":"yes"}' }) });
    vi.spyOn(apiClient, "pageRequest").mockResolvedValue(keyAnswer);
    return render(<SharedSectionViewer section={s} open onOpenChange={() => {}} />);
  }

  it.each([
    [null, "No section provided"],
    [section, "Failed to fetch owner's public key"],
  ])("shows %s's failure in its error box", async (s, text) => {
    open(s, new Response("{}", { status: 404 }));
    expect(within(await screen.findByRole("alert")).getByText(text)).toBeInTheDocument();
  });

  it("a share this computer cannot open says why, not the cipher's text", async () => {
    vi.spyOn(apiClient, "request").mockResolvedValue(json({ changes: [] }));
    installFakeShell({
      decrypt_shared_section: () => {
        throw "Decryption failed: AES-GCM operation failed";
      },
    });
    vi.spyOn(apiClient, "pageRequest").mockResolvedValue(new Response(JSON.stringify({ publicKey: "pk" })));
    render(<SharedSectionViewer section={section} open onOpenChange={() => {}} />);
    expect(await screen.findByRole("alert")).toHaveTextContent(unopenableText("owner@example.test"));
    expect(screen.queryByText(/AES-GCM/)).toBeNull();
  });

  // Names come from other users: those of the language's own object members find no form either.
  it.each(["constructor", "__proto__", "hasOwnProperty", "toString"])("a section named %s has no view", async (name) => {
    vi.spyOn(apiClient, "request").mockResolvedValue(json({ changes: [] }));
    open({ ...section, sectionName: name }, new Response(JSON.stringify({ publicKey: "pk" })));
    expect(await screen.findByText(`This section type (${name}) doesn't have a dedicated view yet.`)).toBeInTheDocument();
  });

  it("groups the history by editor: open changes to revert, five rows, the rest counted", async () => {
    const changes: SectionChange[] = Array.from({ length: 7 }, (_, i) => ({
      id: `c${i}`,
      editorId: "e1",
      editorEmail: "ed@example.test",
      editorName: "Ed Itor",
      fieldPath: `estate.beneficiaries.${i}.full_name`,
      createdAt: "2026-03-01T10:00:00.123456Z",
      reverted: i < 2,
    }));
    vi.spyOn(apiClient, "request").mockResolvedValue(json({ changes }));
    open(section, new Response(JSON.stringify({ publicKey: "pk" })));
    expect(
      await screen.findByText("This section type (estate_planning) doesn't have a dedicated view yet."),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Change History" }));
    const card = await screen.findByTestId("editor-card");
    expect(within(card).getByText("Ed Itor")).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: "Revert (5)" })).toBeInTheDocument();
    expect(within(card).getAllByRole("listitem")).toHaveLength(5);
    expect(within(card).getAllByText("full name")).toHaveLength(5);
    expect(within(card).getAllByText(/\(Reverted\)$/)).toHaveLength(2);
    expect(within(card).getByText("+2 more changes")).toBeInTheDocument();
  });
});

describe("SharingTab", () => {
  it("any failing list shows only the failure and Try Again, which loads again", async () => {
    installFakeShell();
    vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({ sections: [] });
    vi.spyOn(sectionsApi, "getSharedWithMe").mockResolvedValue({ sections: [] });
    const outgoing = vi
      .spyOn(sectionsApi, "getOutgoingShares")
      .mockRejectedValueOnce(new ApiError(503, "unavailable", "Service down"))
      .mockResolvedValue({ recipients: [] });
    render(<SharingTab />);
    expect(await screen.findByText("Failed to load sharing data: Service down")).toBeInTheDocument();
    expect(screen.queryByText("Share Your Information Profile")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(await screen.findByText("No sections available yet")).toBeInTheDocument();
    expect(screen.getByText("0 sections available to share")).toBeInTheDocument();
    expect(screen.getByText("No sections have been shared with you yet.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Share Profile Sections" })).toBeDisabled();
    expect(outgoing).toHaveBeenCalledTimes(2);
  });

  it("with the backend down, the tab says the server could not be reached", async () => {
    const fake = installFakeShell();
    fake.httpFetch = () => Promise.reject("error sending request for url (http://localhost:4001/api/v1/sections/mine)");
    render(<SharingTab />);
    expect(await screen.findByText(`Failed to load sharing data: ${SERVER_UNREACHABLE}`)).toBeInTheDocument();
  });

  it("a failing sync says so, and the message goes after ten seconds", async () => {
    installFakeShell({ load_profile_data: () => "" });
    vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({ sections: [] });
    vi.spyOn(sectionsApi, "getSharedWithMe").mockResolvedValue({ sections: [] });
    vi.spyOn(sectionsApi, "getOutgoingShares").mockResolvedValue({ recipients: [] });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(<SharingTab />);
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      await user.click(await screen.findByRole("button", { name: "Sync Profile to Sections" }));
      const text = "❌ Sync failed: No profile data found. Please fill out your Information Profile first.";
      expect(await screen.findByText(text)).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(9_000));
      expect(screen.getByText(text)).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(1_100));
      expect(screen.queryByText(text)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the share dialog's recipient search", () => {
  it("says the server could not be reached when it gets no answer, and no users found only when it found none", async () => {
    const fake = installFakeShell();
    let reachable = false;
    fake.httpFetch = async (url) => {
      if (!reachable) throw "error sending request for url (http://localhost:4001/api/v1/users/autocomplete)";
      return url.includes("/users/autocomplete") ? json({ users: [] }) : json({ error: "nope" }, 404);
    };
    render(<ShareSectionsDialog open sections={[]} onOpenChange={() => {}} />);
    const box = screen.getByLabelText("Recipient Email");
    await userEvent.type(box, "fr");
    expect(await screen.findByRole("alert")).toHaveTextContent(SERVER_UNREACHABLE);
    expect(screen.queryByText("No users found")).toBeNull();

    reachable = true;
    await userEvent.type(box, "i");
    expect(await screen.findByText("No users found")).toBeInTheDocument();
    expect(screen.queryByText(SERVER_UNREACHABLE)).toBeNull();
  });
});

describe("SharedWithMePage", () => {
  it("lists the sections as cards and opens the panel; failures offer Try Again", async () => {
    installFakeShell();
    const list = vi
      .spyOn(sectionsApi, "getSharedWithMe")
      .mockRejectedValueOnce(new ApiError(401, "unauthorized", "Authentication required"))
      .mockResolvedValue({ sections: [section, { ...section, sectionId: "s2", role: "viewer" }] });
    render(<SharedWithMePage />);
    expect(await screen.findByText("Failed to load shared sections: Authentication required")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try Again" }));
    expect(await screen.findByRole("button", { name: "View & Suggest" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "View Section" }));
    const panel = screen.getByRole("dialog");
    expect(within(panel).getByText("Section ID: s2")).toBeInTheDocument();
    expect(within(panel).getByText("Role: viewer")).toBeInTheDocument();
    expect(within(panel).getByText("Section viewer will decrypt and display the content here.")).toBeInTheDocument();
    expect(list).toHaveBeenCalledTimes(2);
  });
});
