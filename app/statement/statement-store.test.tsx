// The statement's item store: source order, the no-change rule that spares consumers, manual items.
import { act, render, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { toast } from "@/components/ui/sonner";
import { saveProfileData } from "@/lib/bridge";
import { installFakeShell } from "@/test/fake-shell";
import { ProfileDataProvider, useProfileData, type ProfileDataValue, type ProfileSeed } from "./statement-store";

const a = (id: string, value = 1) => ({ id, category: "Other", name: id, value });

/** Renders a consumer and hands back its latest value and how often it drew. */
function mount(seed?: ProfileSeed) {
  const seen: { value: ProfileDataValue; renders: number } = { value: null as never, renders: 0 };
  function Probe() {
    seen.value = useProfileData();
    seen.renders += 1;
    return null;
  }
  render(
    <ProfileDataProvider seed={seed}>
      <Probe />
    </ProfileDataProvider>,
  );
  return seen;
}

const ids = (items: { source: string; id: string }[]) => items.map((i) => `${i.source}/${i.id}`);

describe("ProfileDataProvider", () => {
  it("keeps sources in first-set order and tells no consumer about an unchanged list", () => {
    const p = mount();
    act(() => p.value.setAssetSource("information-profile:assets", [a("x"), a("y")]));
    act(() => p.value.setAssetSource("business:assets", [a("b")]));
    expect(ids(p.value.assets)).toEqual(["information-profile:assets/x", "information-profile:assets/y", "business:assets/b"]);

    const before = p.renders;
    act(() => p.value.setAssetSource("information-profile:assets", [a("x"), a("y")]));
    act(() => p.value.setAssetSource("never-set", []));
    act(() => p.value.setLiabilitySource("never-set", []));
    expect(p.renders).toBe(before);

    // An emptied source keeps its place; a changed value is a change.
    act(() => p.value.setAssetSource("information-profile:assets", []));
    act(() => p.value.setAssetSource("information-profile:assets", [a("x", 2)]));
    expect(ids(p.value.assets)).toEqual(["information-profile:assets/x", "business:assets/b"]);
    expect(p.value.assets[0].value).toBe(2);
  });

  it("adds manual items with ids of their own and drops the source with its last item", () => {
    const p = mount();
    act(() => p.value.addManualAsset({ id: "m1", category: "Other", name: "Boat", value: 5 }));
    act(() => p.value.addManualAsset({ category: "Other", name: "Car", value: 6 }));
    act(() => p.value.setAssetSource("information-profile:assets", [a("x")]));
    expect(p.value.assets[1].id).toMatch(/^[0-9a-z]+$/);
    expect(p.value.assets.map((i) => i.source)).toEqual(["manual:asset", "manual:asset", "information-profile:assets"]);

    const before = p.renders;
    act(() => p.value.removeManualAsset("no-such-id"));
    expect(p.renders).toBe(before);

    act(() => p.value.removeManualAsset("m1"));
    act(() => p.value.removeManualAsset(p.value.assets[0].id));
    act(() => p.value.addManualAsset({ id: "m2", category: "Other", name: "Bike", value: 1 }));
    expect(ids(p.value.assets)).toEqual(["information-profile:assets/x", "manual:asset/m2"]);

    act(() => p.value.addManualLiability({ id: "l1", category: "Credit Card", name: "Card", value: 3 }));
    act(() => p.value.removeManualLiability("l1"));
    expect(p.value.liabilities).toEqual([]);
  });

  it("fails outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Lonely() {
      useProfileData();
      return null;
    }
    expect(() => render(<Lonely />)).toThrow("useProfileData must be used within a ProfileDataProvider");
  });

  it("starts the profile sources from the stored profile, again after a store made elsewhere, never over a newer form", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    let stored: Record<string, unknown> = { worth: 7 };
    let answer = (text: string) => text;
    installFakeShell({
      load_profile_data: () => answer(JSON.stringify(stored)),
      save_profile_data: (args) => {
        stored = JSON.parse(String(args.profileJson));
        return null;
      },
    });
    const seed: ProfileSeed = (profile) => [
      { side: "assets", source: "information-profile:assets", items: [a("home", Number(profile.worth))] },
      { side: "liabilities", source: "business:liabilities", items: [a("loan", Number(profile.worth) + 1)] },
    ];
    const p = mount(seed);
    await waitFor(() => expect(p.value.assets.map((i) => i.value)).toEqual([7]));
    expect(p.value.liabilities.map((i) => i.value)).toEqual([8]);

    await act(() => saveProfileData({ worth: 9 }));
    expect(p.value.assets.map((i) => i.value)).toEqual([9]);
    // The editor's own stores are its forms' business.
    await act(() => saveProfileData({ worth: 11 }, "editor"));
    expect(p.value.assets.map((i) => i.value)).toEqual([9]);

    // A form that hands its items over while the stored profile is being read keeps them.
    let release = () => {};
    answer = (text) => new Promise<string>((done) => (release = () => done(text))) as unknown as string;
    const q = mount(seed);
    act(() => q.value.setAssetSource("information-profile:assets", [a("typed", 3)]));
    await act(async () => release());
    expect(q.value.assets.map((i) => i.value)).toEqual([3]);
    expect(q.value.liabilities.map((i) => i.value)).toEqual([12]);
  });

  it("a refused read of the stored profile is said in the host's words and read again by the next page", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const said = vi.spyOn(toast, "error").mockImplementation(() => "");
    const refusal = "Database error: database is locked";
    const shell = installFakeShell({
      load_profile_data: () => {
        throw refusal;
      },
    });
    const seed: ProfileSeed = (profile) => [
      { side: "assets", source: "information-profile:assets", items: [a("home", Number(profile.worth))] },
    ];
    let value: ProfileDataValue = null as never;
    function Probe() {
      value = useProfileData();
      return null;
    }
    const view = render(
      <ProfileDataProvider seed={seed}>
        <Probe />
      </ProfileDataProvider>,
    );
    await waitFor(() => expect(said).toHaveBeenCalledWith(refusal));
    expect(value.assets).toEqual([]);

    shell.handlers.load_profile_data = () => JSON.stringify({ worth: 7 });
    view.rerender(
      <ProfileDataProvider seed={seed}>
        <Probe />
        <Probe key="next" />
      </ProfileDataProvider>,
    );
    await waitFor(() => expect(value.assets.map((i) => i.value)).toEqual([7]));
  });
});
