// The statement's item store: source order, the no-change rule that spares consumers, manual items.
import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ProfileDataProvider, useProfileData, type ProfileDataValue } from "./profile-data";

const a = (id: string, value = 1) => ({ id, category: "Other", name: id, value });

/** Renders a consumer and hands back its latest value and how often it drew. */
function mount() {
  const seen: { value: ProfileDataValue; renders: number } = { value: null as never, renders: 0 };
  function Probe() {
    seen.value = useProfileData();
    seen.renders += 1;
    return null;
  }
  render(
    <ProfileDataProvider>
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
});
