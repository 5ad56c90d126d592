// The owner's review of suggestions through the real backend: each person has their own stand-in host crypto,
// the backend sees only ciphertext, and accepting reaches the owner's stored profile and then the section.
import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { apiClient, apiPaths, sectionsApi } from "@/lib/api";
import { useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { becomePerson, newPerson, readSharedSections, shareKeptSections, type Person } from "@/test/backend-people";
import { downloadCloudProfile, syncEntireProfile } from "../cloud/cloud-sync";
import { SharingTab } from "./sharing-tab";
import { OWNER_CHANGED_TEXT } from "./suggestions-dialog";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const backend = useTestBackend();

interface Owner extends Person {
  storage: Record<string, string>;
}

const person = async (name: string, profile: Record<string, unknown> = {}): Promise<Owner> => ({
  ...(await newPerson(backend, name, profile)),
  storage: {},
});
/** Makes `p` the user of this page, with the local storage it kept (or the one given). */
const become = (p: Owner, storage = p.storage) => becomePerson(backend, p, storage);

const BANK = "assets.bank.0.bankName";
const TYPE = "assets.bank.0.accountType";

/** The owner syncs and shares the Assets section with each suggester; answers the section's id. */
async function shareAssets(owner: Owner, suggesters: Owner[]): Promise<string> {
  await become(owner);
  expect(await syncEntireProfile()).toEqual({ success: true });
  owner.storage = Object.fromEntries(Object.entries(window.localStorage));
  const assets = (await sectionsApi.getMySections()).sections.find((s) => s.sectionName === "assets")!;
  for (const s of suggesters) await shareKeptSections(owner, owner.storage, [assets], s, "suggester");
  return assets.id;
}

/** `who` proposes the section with `changes` laid over it, sealed under the owner's data key. */
async function suggest(who: Owner, owner: Owner, changes: Record<string, unknown>) {
  await become(who);
  const [shared] = (await sectionsApi.getSharedWithMe()).sections;
  const args = { encryptedDek: shared.encryptedDek, ownerPublicKey: owner.install.publicKey };
  const content = await sectionsApi.getSection(shared.sectionId);
  const { plaintext } = (await who.install.handlers.decrypt_shared_section({ ...content, ...args })) as { plaintext: string };
  const sealed = (await who.install.handlers.encrypt_suggestion({
    ...args,
    suggestionData: JSON.stringify({ ...JSON.parse(plaintext), ...changes }),
  })) as { encrypted_data: string; nonce: string };
  const res = await apiClient.request(apiPaths.suggestSection(shared.sectionId), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ encryptedData: sealed.encrypted_data, nonce: sealed.nonce }),
  });
  expect(res.status).toBe(201);
}

function renderTab() {
  return render(
    <>
      <SharingTab />
      <Toaster />
    </>,
  );
}

async function openReview(count: number) {
  const row = await screen.findByTestId("suggestions-row");
  expect(within(row).getByText("Assets")).toBeInTheDocument();
  await userEvent.click(within(row).getByRole("button", { name: `Suggestions (${count})` }));
  return screen.findByRole("dialog", { name: "Suggestions for Assets" });
}

const changeRows = (dialog: HTMLElement) =>
  within(dialog)
    .getAllByTestId("suggested-change")
    .map((row) => within(row).getAllByRole("cell").map((c) => c.textContent));

describe.skipIf(!haveBackend)("reviewing suggestions through the real backend", () => {
  beforeEach(() => {
    for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });

  it("the owner sees what was changed from the suggester's copy beside their own value and takes only the ticked", async () => {
    const owner = await person("owner", { [BANK]: "Old Bank", [TYPE]: "personal", "personal.fullName": "Ada" });
    const bea = await person("bea");
    const carl = await person("carl");
    await shareAssets(owner, [bea, carl]);
    await suggest(bea, owner, { [BANK]: "New Bank", [TYPE]: "joint", "personal.fullName": "Mallory" });
    await suggest(carl, owner, { "assets.note": "from carl" });
    // The owner changes the account type and syncs: the suggestions were made on the copy before.
    await become(owner);
    owner.profile = { ...owner.profile, [TYPE]: "business" };
    expect(await syncEntireProfile()).toEqual({ success: true });

    renderTab();
    const dialog = await openReview(2);
    // Newest first: Carl's is chosen; Bea's is one click away.
    await within(dialog).findByText("from carl");
    await userEvent.click(within(dialog).getByRole("button", { name: new RegExp(bea.user.email) }));
    await waitFor(() =>
      expect(changeRows(dialog)).toEqual([
        ["", "Bank Name", "Old Bank", "New Bank"],
        ["", `Account Type${OWNER_CHANGED_TEXT}`, "Business", "Joint"],
        ["", "personal.fullNamenot part of Assets", "Ada", ""],
      ]),
    );
    expect(within(dialog).getByRole("checkbox", { name: "Take Bank Name" })).toBeChecked();
    expect(within(dialog).getByRole("checkbox", { name: "Take Account Type" })).not.toBeChecked();
    expect(within(dialog).queryByRole("checkbox", { name: /full/i })).toBeNull();

    await userEvent.click(within(dialog).getByRole("button", { name: "Accept" }));
    expect(await screen.findByText("Suggestion accepted")).toBeInTheDocument();
    expect(owner.profile[BANK]).toBe("New Bank");
    expect(owner.profile[TYPE]).toBe("business");
    expect(owner.profile["personal.fullName"]).toBe("Ada");
    expect(Object.keys(owner.profile).at(-1)).toBe("_lastModified");

    const before = { ...owner.profile };
    await within(dialog).findByText("from carl");
    await userEvent.click(within(dialog).getByRole("button", { name: "Dismiss" }));
    expect(await screen.findByText("Suggestion dismissed")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(screen.queryByTestId("suggestions-row")).toBeNull());
    expect(owner.profile).toEqual(before);

    // The accept uploaded the section: every holder reads the taken value with the key they have.
    const cloud = await downloadCloudProfile();
    expect(cloud.profile?.[BANK]).toBe("New Bank");
    expect(cloud.profile?.[TYPE]).toBe("business");
    await become(bea);
    expect(Object.values(await readSharedSections(bea, owner))[0][BANK]).toBe("New Bank");
  });

  it("without the kept key only dismissing is offered; a refused decision shows the backend's message", async () => {
    // The owner's profile is written first: the choice made here stands on this computer.
    const owner = await person("owner2", { [BANK]: "Old Bank" });
    const bea = await person("bea2");
    const sectionId = await shareAssets(owner, [bea]);
    await suggest(bea, owner, { [BANK]: "New Bank" });

    await become(owner, {});
    const view = renderTab();
    let dialog = await openReview(1);
    expect(await within(dialog).findByText("Encryption keys not available for this section")).toBeInTheDocument();
    expect(within(dialog).queryByRole("button", { name: "Accept" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Dismiss" })).toBeInTheDocument();
    view.unmount();

    await become(owner);
    renderTab();
    dialog = await openReview(1);
    const accept = await within(dialog).findByRole("button", { name: "Accept" });
    // Decided meanwhile elsewhere.
    const [pending] = (await sectionsApi.getSuggestions(sectionId)).suggestions;
    await sectionsApi.dismissSuggestion(pending.id);
    await userEvent.click(accept);
    expect(await screen.findByText("This suggestion has already been reviewed.")).toBeInTheDocument();
    expect(owner.profile[BANK]).toBe("New Bank");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
  it("a vehicle the suggester removes in the viewer is offered as a removal, and Accept leaves the owner two", async () => {
    const vehicles = {
      "assets.vehicles.count": "3",
      "assets.vehicles.0.makeModel": "Car A",
      "assets.vehicles.1.makeModel": "Car B",
      "assets.vehicles.2.makeModel": "Car C",
      "assets.bank.count": "1",
      [BANK]: "Old Bank",
    };
    const owner = await person("owner3", vehicles);
    const bea = await person("bea3");
    await shareAssets(owner, [bea]);

    await become(bea);
    const view = renderTab();
    await userEvent.click(within(await screen.findByTestId("owner-card")).getByRole("button", { expanded: false }));
    await userEvent.click(screen.getByRole("button", { name: "View" }));
    const viewer = await screen.findByRole("dialog", { name: "Assets" });
    const field = (key: string) => viewer.querySelector<HTMLInputElement>(`[name="${key}"]`);
    await waitFor(() => expect(field("assets.vehicles.2.makeModel")?.value).toBe("Car C"));
    const first = field("assets.vehicles.0.makeModel")!.closest("div.border") as HTMLElement;
    await userEvent.click(within(first).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(field("assets.vehicles.2.makeModel")).toBeNull());
    await userEvent.click(within(viewer).getByRole("button", { name: "Submit Suggestion" }));
    expect(await screen.findByText("Suggestion submitted! The owner will review it.")).toBeInTheDocument();
    view.unmount();

    await become(owner);
    renderTab();
    const dialog = await openReview(1);
    await waitFor(() => expect(changeRows(dialog).length).toBeGreaterThan(0));
    const rows = changeRows(dialog);
    expect(rows).toEqual([
      ["", "How many vehicles/motor assets do you have?", "3", "2"],
      ["", "Make & Model", "Car A", "Car B"],
      ["", "Make & Model", "Car B", "Car C"],
      ["", "Make & Model", "Car C", "—"],
    ]);
    await userEvent.click(within(dialog).getByRole("button", { name: "Accept" }));
    expect(await screen.findByText("Suggestion accepted")).toBeInTheDocument();
    const { _lastModified: _, ...after } = owner.profile;
    expect(after).toEqual({
      "assets.vehicles.count": "2",
      "assets.vehicles.0.makeModel": "Car B",
      "assets.vehicles.1.makeModel": "Car C",
      "assets.bank.count": "1",
      [BANK]: "Old Bank",
    });
  });

  it("a refused read of the owner's profile is said and offers nothing to take over the owner's values", async () => {
    const owner = await person("owner4", { [BANK]: "Old Bank" });
    const bea = await person("bea4");
    await shareAssets(owner, [bea]);
    await suggest(bea, owner, { "assets.note": "from bea" });
    // The owner writes a note of their own after the copy the suggestion was made on.
    owner.profile = { ...owner.profile, "assets.note": "mine" };

    const fake = await become(owner);
    const refusal = "Database error: database is locked";
    const read = fake.handlers.load_profile_data;
    fake.handlers.load_profile_data = () => {
      fake.handlers.load_profile_data = read;
      throw refusal;
    };
    renderTab();
    const dialog = await openReview(1);
    expect(await within(dialog).findByRole("alert")).toHaveTextContent(refusal);
    expect(within(dialog).queryByRole("button", { name: "Accept" })).toBeNull();
    expect(owner.profile["assets.note"]).toBe("mine");
  });
});
