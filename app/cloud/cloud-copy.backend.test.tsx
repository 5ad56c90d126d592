// The cloud copy against the real backend, where a copy this computer cannot open must never cost data: the
// "Cloud Version" merge keeps what it could not read, and an upload over copies another computer made waits
// for the user's answer. Two computers are two installations, each with its own local storage.
import { act, configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { sectionsApi } from "@/lib/api";
import { useTestBackend } from "@/test/account";
import { haveBackend, type RunningBackend } from "@/test/backend";
import { actAs, registerUser, routeToBackend, type TestUser } from "@/test/backend-users";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { newInstallation } from "@/test/host-crypto";
import { keyTemplates } from "@/test/profile-forms";
import { FORMS } from "../profile/forms";
import { fillKey } from "../lib/field-names";
import { CloudQuestionHost } from "./cloud-question-host";
import { unreadableText } from "./cloud-question";
import {
  detectSyncConflict,
  getStorageMode,
  KEPT_SERVER_COPY,
  setStorageMode,
  syncEntireProfile,
  unreadableSections,
} from "./cloud-sync";
import { sectionOfKey, sectionRuleLabel } from "./section-rules";
import { resolveSyncConflict } from "./sync-conflict-dialog";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 60_000 });

beforeEach(() => {
  for (const level of ["log", "warn", "error", "info"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

/** One computer: its own host keys, stored profile and local storage, signed in as `user`. */
function computer(backend: RunningBackend, user: TestUser, profile: Record<string, unknown>) {
  const installation = newInstallation();
  let stored = JSON.stringify(profile);
  let storage: [string, string][] = [];
  const pc = {
    shell: null as FakeShell | null,
    stored: () => JSON.parse(stored) as Record<string, unknown>,
    setStored: (p: Record<string, unknown>) => {
      stored = JSON.stringify(p);
    },
    /** Makes this computer the one the page runs on. */
    async use() {
      if (current && current !== pc) current.leave();
      current = pc;
      window.localStorage.clear();
      for (const [k, v] of storage) window.localStorage.setItem(k, v);
      pc.shell = installFakeShell({
        ...installation.handlers,
        load_profile_data: () => stored,
        save_profile_data: (a) => {
          stored = String(a.profileJson);
          return null;
        },
        maybe_snapshot_profile_cmd: () => null,
      });
      routeToBackend(pc.shell, backend);
      await actAs(user);
    },
    leave() {
      storage = Object.entries(window.localStorage);
    },
  };
  return pc;
}
let current: { leave(): void } | null = null;

const newestIds = async () =>
  Object.fromEntries((await sectionsApi.getMySections()).sections.map((s) => [s.sectionName, s.id]));
// Each name's newest copy with its version: an upload is the next version of the name's section.
const newestVersions = async () =>
  Object.fromEntries((await sectionsApi.getMySections()).sections.map((s) => [s.sectionName, `${s.id}@${s.version}`]));

describe.skipIf(!haveBackend)("the cloud copy where this computer cannot open every section", () => {
  const backend = useTestBackend();
  beforeEach(() => {
    current = null;
  });

  // Every member a form can write, one of the statement's manual items, and members of no section.
  const everyForm = Object.fromEntries(
    FORMS.flatMap((def) => [...keyTemplates(def)].map((t) => fillKey(t, [0, 1]))).map((k) => [k, `cloud ${k}`]),
  );
  const noSection = { "statement.manual.0.name": "Gift to the library", testField: "kept", __auto__7: "positional" };
  const healthKeys = Object.keys(everyForm).filter((k) => sectionOfKey(k) === "healthcare");

  it.each([
    ["removed", "Use Cloud Version"],
    ["another section's", "Use Cloud Version"],
    ["removed", "Keep Local Version"],
  ])("Cloud Version with Healthcare's kept key %s, answered %s", async (fate, choice) => {
    const user = await registerUser(backend, Buffer.alloc(32, 2).toString("base64"));
    const pc = computer(backend, user, { ...everyForm, ...noSection, _lastModified: Date.now() });
    await pc.use();
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ids = await newestIds();
    expect(healthKeys.length).toBeGreaterThan(0);
    expect(Object.keys(ids).sort()).toEqual(
      [...new Set(Object.keys(everyForm).map(sectionOfKey))].filter((n) => n !== null).sort(),
    );
    const kept = `section_dek_${ids.healthcare}`;
    if (fate === "removed") window.localStorage.removeItem(kept);
    else window.localStorage.setItem(kept, window.localStorage.getItem(`section_dek_${ids.assets}`)!);

    // Later local edits: the Healthcare ones must survive, the Assets one gives way to the cloud's.
    const local = { ...pc.stored() };
    for (const k of healthKeys) local[k] = `local ${k}`;
    local["assets.bank.0.bankName"] = "local bank";
    pc.setStored(local);

    const user$ = userEvent.setup();
    render(
      <>
        <CloudQuestionHost />
        <Toaster />
      </>,
    );
    const reload = vi.fn();
    const done = resolveSyncConflict("cloud", { setDownloading: () => {}, reload });
    const question = await screen.findByTestId("cloud-question");
    expect(within(question).getByText("Some sections could not be read")).toBeInTheDocument();
    expect(question).toHaveTextContent(`${unreadableText(["Healthcare"])} They keep what this computer holds.`);
    // Nothing is stored while the question is open.
    expect(pc.shell!.commands()).not.toContain("save_profile_data");
    await user$.click(within(question).getByRole("button", { name: choice }));
    await act(() => done);

    const after = pc.stored();
    if (choice === "Keep Local Version") {
      expect(after).toEqual(local);
      expect(pc.shell!.commands()).not.toContain("maybe_snapshot_profile_cmd");
      expect(reload).not.toHaveBeenCalled();
      return;
    }
    for (const k of healthKeys) expect(after[k]).toBe(`local ${k}`);
    for (const [k, v] of Object.entries(noSection)) expect(after[k]).toBe(v);
    expect(after["assets.bank.0.bankName"]).toBe("cloud assets.bank.0.bankName");
    const { _lastModified: _, ...withoutTime } = local;
    expect(after).toEqual({ ...withoutTime, "assets.bank.0.bankName": "cloud assets.bank.0.bankName" });
    const commands = pc.shell!.commands();
    expect(commands.indexOf("maybe_snapshot_profile_cmd")).toBeLessThan(commands.lastIndexOf("save_profile_data"));
    expect(pc.shell!.calls.find((c) => c.command === "maybe_snapshot_profile_cmd")?.args).toEqual({ stableDays: 0 });
    expect(reload).toHaveBeenCalled();
  });

  it("a second computer is asked before its first upload; keeping the server's copy uploads nothing", async () => {
    const user = await registerUser(backend, Buffer.alloc(32, 3).toString("base64"));
    const a = computer(backend, user, {
      "personalInfo.fullName": "Ada",
      "assets.bank.0.bankName": "First Bank",
      "healthcare.0.doctorName": "Dr. Who",
      _lastModified: Date.now(),
    });
    const a2 = computer(backend, user, { "personalInfo.fullName": "A", _lastModified: Date.now() });
    await a.use();
    setStorageMode("cloud");
    expect(await syncEntireProfile()).toEqual({ success: true });
    const ofA = await newestVersions();
    const labels = Object.keys(ofA).map(sectionRuleLabel);

    await a2.use();
    setStorageMode("cloud");
    const user$ = userEvent.setup();
    const view = render(<CloudQuestionHost />);
    let sync = syncEntireProfile();
    let question = await screen.findByTestId("cloud-question");
    expect(within(question).getByText("Replace the server's copy?")).toBeInTheDocument();
    expect(question).toHaveTextContent(unreadableText(labels));
    await user$.click(within(question).getByRole("button", { name: "Keep the server's copy" }));
    expect(await sync).toEqual({ success: false, error: KEPT_SERVER_COPY });
    expect(await newestVersions()).toEqual(ofA);
    expect(getStorageMode()).toBe("local");
    expect(a2.shell!.commands()).not.toContain("encrypt_section_for_storage");

    // Replacing sends every section A2 cannot open, even those it holds nothing of; then all open here.
    sync = syncEntireProfile();
    question = await screen.findByTestId("cloud-question");
    await user$.click(within(question).getByRole("button", { name: "Replace with this computer's profile" }));
    expect(await sync).toEqual({ success: true });
    const ofA2 = await newestVersions();
    expect(Object.keys(ofA2).sort()).toEqual(Object.keys(ofA).sort());
    for (const name of Object.keys(ofA)) expect(ofA2[name]).not.toBe(ofA[name]);
    expect(await unreadableSections()).toEqual([]);
    expect(await syncEntireProfile()).toEqual({ success: true });
    expect(screen.queryByTestId("cloud-question")).toBeNull();
    const last = await newestVersions();

    // Back on A, whose edit is newer: the conflict check opens the dialog all the same, and with nobody to
    // ask, A's upload does not go ahead.
    await a.use();
    a.setStored({ ...a.stored(), _lastModified: Date.now() + 60_000 });
    expect(await detectSyncConflict()).toMatchObject({ hasConflict: true, localNewer: true });
    expect((await detectSyncConflict()).unreadable.sort()).toEqual(Object.keys(ofA).sort());
    view.unmount();
    const names = await unreadableSections();
    expect(await syncEntireProfile()).toEqual({ success: false, error: unreadableText(names.map(sectionRuleLabel)) });
    expect(await newestVersions()).toEqual(last);

    // The conflict dialog's "Local Version" is that answer given: A's profile replaces A2's copies unasked.
    const conflict = await detectSyncConflict();
    await resolveSyncConflict("local", { setDownloading: () => {} }, conflict.unreadable);
    expect(await unreadableSections()).toEqual([]);
    const back = await newestVersions();
    for (const name of Object.keys(ofA)) expect(back[name]).not.toBe(last[name]);
  });
});
