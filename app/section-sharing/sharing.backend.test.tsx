// Sharing between two installations through the real backend: the owner syncs and shares, the recipient reads,
// suggests and edits. Each installation has its own stand-in host crypto; the backend sees only ciphertext
// and wrapped keys.
import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { sectionsApi } from "@/lib/api";
import { useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { becomePerson, newPerson, readSharedSections, shareKeptSections, type Person } from "@/test/backend-people";
import { downloadCloudProfile, syncEntireProfile } from "../cloud/cloud-sync";
import { SECTION_FORMS } from "./section-forms";
import { SharingTab } from "./sharing-tab";
import { newInstallation } from "@/test/host-crypto";
import { CloudQuestionHost } from "../cloud/cloud-question-host";
import { keyChangedText, keyChangeUnconfirmed } from "@/lib/key-changes";
import { pinnedPeerKey } from "@/lib/peer-keys";
import { ownerMustSyncText } from "./use-shared-section";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const backend = useTestBackend();
/** Request bodies the pages sent to the backend, for checking that no section content went in the clear. */
let sent: string[];

const person = (name: string, profile: Record<string, unknown> = {}) => newPerson(backend, name, profile);
/** Makes `p` the user of this page: its host, its stored profile, its session, `storage` as the local storage. */
const become = (p: Person, storage?: Record<string, string>) => becomePerson(backend, p, storage, (b) => sent.push(b));

const snapshotStorage = () => Object.fromEntries(Object.entries(window.localStorage));

function renderTab() {
  return render(
    <>
      <SharingTab />
      <Toaster />
    </>,
  );
}

/** A stand-in form for the viewer tests: one named text field, as the profile forms have. */
function PoliciesForm() {
  return <input aria-label="Doctor" name="healthcare.doctor" defaultValue="" />;
}

describe.skipIf(!haveBackend)("sharing through the real backend", () => {
  beforeEach(() => {
    sent = [];
    for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });
  afterEach(() => {
    SECTION_FORMS.delete("healthcare");
  });

  it("the owner finds the user, shares only sections with kept keys, sees the share and revokes it", async () => {
    const owner = await person("owner", { "personalInfo.fullName": "Ada", "insurance.policyNumber": "P-1" });
    const friend = await person("friend");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    // A section uploaded from another device: listed, but no key here. The whole-profile copy is no section to share.
    await sectionsApi.uploadSection("healthcare", Buffer.alloc(40).toString("base64"), Buffer.alloc(12).toString("base64"));
    await sectionsApi.uploadSection("information_profile", Buffer.alloc(40).toString("base64"), Buffer.alloc(12).toString("base64"));

    renderTab();
    expect(await screen.findByText("3 sections available to share")).toBeInTheDocument();
    expect(screen.getByText("Some sections are missing encryption keys locally.")).toBeInTheDocument();
    expect(screen.getByText("No Shares Yet")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Share Profile Sections" }));
    const dialog = await screen.findByRole("dialog");
    const box = within(dialog).getByLabelText("Recipient Email");
    await userEvent.type(box, "f");
    expect(within(dialog).queryByText("No users found")).toBeNull();
    expect(within(dialog).queryByRole("listbox")).toBeNull();
    await userEvent.type(box, "riend");
    const option = await within(dialog).findByRole("option");
    expect(option).toHaveTextContent(friend.user.email);
    await userEvent.click(within(option).getByRole("button"));
    expect(within(dialog).getByText(`User selected: ${friend.user.email}`)).toBeInTheDocument();

    // Editing the address forgets the chosen user.
    const share = within(dialog).getByRole("button", { name: "Share Sections" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Select All" }));
    expect(share).toBeEnabled();
    await userEvent.type(box, "x");
    expect(share).toBeDisabled();
    await userEvent.type(box, "{Backspace}");
    await userEvent.click(within(await within(dialog).findByRole("option")).getByRole("button"));

    expect(within(dialog).getByText("3 of 3 sections selected")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Deselect All" })).toBeInTheDocument();
    expect(within(dialog).queryByRole("checkbox", { name: "Information Profile" })).toBeNull();
    const keyless = within(dialog).getByRole("checkbox", { name: "Healthcare" });
    expect(keyless).toBeDisabled();
    expect(keyless.closest("label")).toHaveAttribute("title", "Encryption keys not available for this section");
    await userEvent.click(within(dialog).getByRole("radio", { name: "Suggester (Can propose edits)" }));
    expect(within(dialog).getByText("Suggesters can propose edits for you to review and approve.")).toBeInTheDocument();
    await userEvent.click(share);
    expect(await within(dialog).findByText("Sections Shared Successfully!")).toBeInTheDocument();
    expect(within(dialog).getByText(`${friend.user.email} can now access the selected sections`)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    const card = await screen.findByTestId("recipient-card");
    expect(within(card).getByText(friend.user.email)).toBeInTheDocument();
    expect(within(card).getByText("2 sections shared")).toBeInTheDocument();
    expect(within(card).getAllByText("Suggester")).toHaveLength(2);
    const shareBody = JSON.parse(sent.find((b) => b.includes("recipientEmail"))!);
    expect(shareBody.sectionIds).toHaveLength(2);
    expect(shareBody.encryptedDeksForRecipient.map((d: { encryptedDek: string }) => d.encryptedDek.length)).toEqual([80, 80]);

    const [first] = within(card).getAllByTestId("share-row");
    await userEvent.click(within(first).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(within(screen.getAllByTestId("share-row")[0]).getByText("Revoked")).toBeInTheDocument());
    expect(within(screen.getAllByTestId("share-row")[0]).queryByRole("button", { name: "Revoke" })).toBeNull();
    expect(sent.join("\n")).not.toContain("Ada");
  });

  it("a suggester reads the section in its form and proposes a change sealed under the owner's key", async () => {
    const owner = await person("owner2", { "healthcare.doctor": "Dr. Who", "insurance.policyNumber": "P-1" });
    const helper = await person("helper");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ownerStorage = snapshotStorage();
    const { sections } = await sectionsApi.getMySections();
    await shareKeptSections(owner, ownerStorage, sections, helper, "suggester");

    SECTION_FORMS.set("healthcare", PoliciesForm);
    await become(helper);
    renderTab();
    const ownerCard = await screen.findByTestId("owner-card");
    expect(within(ownerCard).getByText(`${owner.user.email}'s Information Profile`)).toBeInTheDocument();
    expect(within(ownerCard).getByText("2 sections shared with you")).toBeInTheDocument();
    expect(within(ownerCard).queryByRole("button", { name: "View" })).toBeNull();
    await userEvent.click(within(ownerCard).getByRole("button", { expanded: false }));

    const rows = within(ownerCard).getAllByRole("button", { name: "View" });
    const insuranceRow = rows.find((b) => b.parentElement?.textContent?.includes("insurance"))!;
    await userEvent.click(insuranceRow);
    expect(
      await screen.findByText("This section type (insurance) doesn't have a dedicated view yet."),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    const healthRow = rows.find((b) => b.parentElement?.textContent?.includes("healthcare"))!;
    await userEvent.click(healthRow);
    const viewer = await screen.findByRole("dialog", { name: "Healthcare" });
    expect(viewer).toHaveAccessibleDescription(`Shared section by ${owner.user.email}. Your role: suggester`);
    const field = await within(viewer).findByLabelText("Doctor");
    await userEvent.type(field, "Dr. House");
    sent = [];
    await userEvent.click(within(viewer).getByRole("button", { name: "Submit Suggestion" }));
    expect(await screen.findByText("Suggestion submitted! The owner will review it.")).toBeInTheDocument();
    const body = JSON.parse(sent.find((b) => b.includes("encryptedData"))!);
    expect(Object.keys(body).sort()).toEqual(["encryptedData", "nonce"]);
    expect(sent.join("\n")).not.toContain("House");
  });

  it("an editor's save reaches the owner; the history lists it and reverting undoes it", async () => {
    const owner = await person("owner3", { "healthcare.doctor": "Dr. Who" });
    const editor = await person("editor");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ownerStorage = snapshotStorage();
    const [section] = (await sectionsApi.getMySections()).sections;
    await shareKeptSections(owner, ownerStorage, [section], editor, "editor");

    SECTION_FORMS.set("healthcare", PoliciesForm);
    await become(editor);
    const view = renderTab();
    await userEvent.click(within(await screen.findByTestId("owner-card")).getByRole("button", { expanded: false }));
    await userEvent.click(screen.getByRole("button", { name: "View" }));
    const viewer = await screen.findByRole("dialog", { name: "Healthcare" });
    const doctor = await within(viewer).findByLabelText("Doctor");
    await waitFor(() => expect(doctor).toHaveValue("Dr. Who")); // filled from the section
    await userEvent.clear(doctor);
    await userEvent.type(doctor, "Dr. Strange");
    await userEvent.click(within(viewer).getByRole("button", { name: "Save Changes" }));
    expect(await screen.findByText("Changes saved successfully!")).toBeInTheDocument();
    expect(JSON.parse(sent.find((b) => b.includes("changedFields"))!).changedFields).toEqual(["healthcare.doctor"]);

    // The owner's device still reads the section with its own kept key.
    await become(owner, ownerStorage);
    expect((await downloadCloudProfile()).profile).toEqual({ "healthcare.doctor": "Dr. Strange" });

    // Back as the editor: the history lists the change; reverting asks first, then reports the count.
    view.unmount();
    await become(editor);
    renderTab();
    await userEvent.click(within(await screen.findByTestId("owner-card")).getByRole("button", { expanded: false }));
    await userEvent.click(screen.getByRole("button", { name: "View" }));
    const again = await screen.findByRole("dialog", { name: "Healthcare" });
    await waitFor(() => expect(within(again).getByLabelText("Doctor")).toBeInTheDocument());
    await userEvent.click(within(again).getByRole("button", { name: "Change History" }));
    const revert = await within(again).findByRole("button", { name: "Revert (1)" });
    expect(within(again).getByText("doctor")).toBeInTheDocument();
    await userEvent.click(revert);
    expect(await screen.findByText(`Revert all changes made by ${editor.user.email}? This cannot be undone.`)).toBeInTheDocument();
    fireEvent.click(await screen.findByRole("button", { name: "Revert", hidden: true }));
    expect(await screen.findByText("Successfully reverted 1 changes")).toBeInTheDocument();
    await waitFor(() => expect(within(again).queryByRole("button", { name: /Revert \(/ })).toBeNull());
    expect(within(again).getByText(/\(Reverted\)/)).toBeInTheDocument();
  });
  it("a shared section the owner empties reaches the recipient empty; one never uploaded stays unsent", async () => {
    const advisor = {
      "advisors.0.type": "accountant",
      "advisors.0.name": "Ann Count",
      "advisors.0.phone": "021 555",
      "advisors.0.email": "ann@example.com",
      "advisors.0.clientCode": "C-9",
    };
    const owner = await person("owner4", {
      "insurance.life.provider": "Acme Life",
      "insurance.life.policyNumber": "P-1",
      ...advisor,
      "personalInfo.fullName": "Ada",
    });
    const friend = await person("friend4");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ownerStorage = snapshotStorage();
    const shared = (await sectionsApi.getMySections()).sections.filter((s) => s.sectionName !== "personal_information");
    expect(shared.map((s) => s.sectionName).sort()).toEqual(["advisors", "insurance"]);
    await shareKeptSections(owner, ownerStorage, shared, friend, "viewer");

    // Insurance's fields cleared, the last advisor removed; then the whole profile emptied.
    const reads = async () => {
      await become(friend);
      return readSharedSections(friend, owner);
    };
    for (const profile of [
      { "insurance.life.provider": "", "insurance.life.policyNumber": "", "personalInfo.fullName": "Ada" },
      { "insurance.life.provider": "" },
    ]) {
      owner.profile = profile;
      await become(owner, ownerStorage);
      expect(await syncEntireProfile()).toEqual({ success: true });
      expect(await reads()).toEqual({ insurance: {}, advisors: {} });
    }
    await become(owner, ownerStorage);
    expect((await sectionsApi.getMySections()).sections.map((s) => s.sectionName).sort()).toEqual(
      ["advisors", "insurance", "personal_information"],
    );
  });
  it("after a revoke an editor's save waits for the owner's sync, and is taken once the owner synced", async () => {
    const owner = await person("owner5", { "healthcare.doctor": "Dr. Who" });
    const editor = await person("editor5");
    const gone = await person("gone5");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ownerStorage = snapshotStorage();
    const [section] = (await sectionsApi.getMySections()).sections;
    await shareKeptSections(owner, ownerStorage, [section], editor, "editor");
    await shareKeptSections(owner, ownerStorage, [section], gone, "viewer");
    const { recipients } = await sectionsApi.getOutgoingShares();
    await sectionsApi.revokeShare(recipients.find((r) => r.email === gone.user.email)!.shares[0].shareId);

    SECTION_FORMS.set("healthcare", PoliciesForm);
    const edit = async (doctor: string) => {
      await become(editor);
      const view = renderTab();
      await userEvent.click(within(await screen.findByTestId("owner-card")).getByRole("button", { expanded: false }));
      await userEvent.click(screen.getByRole("button", { name: "View" }));
      const viewer = await screen.findByRole("dialog", { name: "Healthcare" });
      const field = await within(viewer).findByLabelText("Doctor");
      await waitFor(() => expect(field).not.toHaveValue(""));
      await userEvent.clear(field);
      await userEvent.type(field, doctor);
      await userEvent.click(within(viewer).getByRole("button", { name: "Save Changes" }));
      return { view, viewer };
    };
    const first = await edit("Dr. Retired");
    expect(await within(first.viewer).findByText(ownerMustSyncText(owner.user.email))).toBeInTheDocument();
    first.view.unmount();

    await become(owner, ownerStorage);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const keptAfter = snapshotStorage();
    await edit("Dr. Strange");
    expect(await screen.findByText("Changes saved successfully!")).toBeInTheDocument();
    await become(owner, keptAfter);
    expect((await downloadCloudProfile()).profile).toEqual({ "healthcare.doctor": "Dr. Strange" });
  });
  it("a recipient's key replaced since the share is sealed to only once the owner trusts it on a new computer", async () => {
    // More shared sections than a sync seals at once: the question is still asked once.
    const profile = {
      "personal.fullName": "Ada",
      "family.spouse.name": "Bo",
      "insurance.life.provider": "Acme Life",
      "business.name": "Ada Ltd",
    };
    const owner = await person("owner6", profile);
    const friend = await person("friend6");
    await become(owner);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const sections = (await sectionsApi.getMySections()).sections;
    expect(sections).toHaveLength(4);
    await shareKeptSections(owner, snapshotStorage(), sections, friend, "viewer");
    // The friend sets up again: a new key pair, published with the account's password.
    await become(friend);
    friend.install = newInstallation();
    await sectionsApi.publishPublicKey(friend.install.publicKey, "correct horse battery");

    // The owner on a computer that pinned no key: the new one is not taken on sight, and Cancel keeps it so.
    const sync = () => syncEntireProfile(sections.map((s) => s.sectionName));
    await become(owner);
    render(<CloudQuestionHost />);
    const answered = sync();
    const question = await screen.findByRole("dialog", { name: "Security key changed" });
    expect(question).toHaveTextContent(keyChangedText(friend.user.email, true));
    await userEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    expect((await answered).error).toContain(keyChangeUnconfirmed(friend.user.email));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(pinnedPeerKey(friend.user.email)).toBeNull();
    expect((await sectionsApi.getMySections()).sections.map((s) => s.version)).toEqual(sections.map((s) => s.version));

    const trusted = sync();
    await userEvent.click(await screen.findByRole("button", { name: "Trust the new key" }));
    expect(await trusted).toEqual({ success: true });
    expect(pinnedPeerKey(friend.user.email)).toBe(friend.install.publicKey);
    await become(friend);
    expect(Object.values(await readSharedSections(friend, owner))).toEqual(
      expect.arrayContaining(Object.entries(profile).map(([k, v]) => ({ [k]: v }))),
    );
  });
});
