// The whole editor over a small stored profile, through the fake shell: every change the user makes (a field, an
// entry removed, a count) reaches the store, and the page says when it did not.
import { act, fireEvent, render, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProfileDataProvider, useProfileData } from "@/statement/statement-store";
import { installFakeShell } from "@/test/fake-shell";
import { ProfileEditor } from "./editor";
import type { InformationProfile } from "@/lib/field-names";

/** The statement's items as the provider holds them, for the page to compare with. */
function Figures() {
  const data = useProfileData();
  return <output data-testid="figures">{JSON.stringify(data.assets.map((a) => [a.source, a.value]))}</output>;
}

interface Store {
  /** The host's text of a refused store, or null. */
  refuse?: () => string | null;
  /** How long each read of the store after the editor's first one takes (ms). */
  lateReads?: number;
  /** Settles when a store may finish. */
  held?: () => Promise<void>;
  /** The host's text refusing the nth read of the store (the editor's own is 0), or null. */
  refuseRead?: (n: number) => string | null;
}

/** `stored` null: no profile is stored yet. */
function open(stored: InformationProfile | null, { refuse, lateReads = 0, held, refuseRead }: Store = {}) {
  const saves: InformationProfile[] = [];
  let reads = 0;
  installFakeShell({
    load_profile_data: async () => {
      const n = reads++;
      if (n > 0 && lateReads > 0) await new Promise((done) => setTimeout(done, lateReads));
      const error = refuseRead?.(n);
      if (error) throw error;
      return stored ? JSON.stringify(stored) : "";
    },
    save_profile_data: async (a) => {
      await held?.();
      const error = refuse?.();
      if (error) throw error;
      saves.push(JSON.parse(String(a.profileJson)));
      return null;
    },
    initialize_app: () => ({ data_dir: "/d", public_key_b64: "" }),
    maybe_snapshot_profile_cmd: () => null,
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  window.localStorage.setItem("profile-tour-completed", "true");
  function Page() {
    const [shown, setShown] = useState(true);
    return (
      <ProfileDataProvider>
        <button type="button" onClick={() => setShown(false)}>
          leave
        </button>
        <button type="button" onClick={() => setShown(true)}>
          back
        </button>
        {shown && <ProfileEditor />}
        <Figures />
      </ProfileDataProvider>
    );
  }
  const view = render(<Page />);
  const field = (name: string) => view.container.querySelector<HTMLInputElement>(`[name="${name}"]`);
  return {
    view,
    saves,
    last: () => saves[saves.length - 1],
    field,
    loaded: () => waitFor(() => expect(view.queryByText("Loading your profile")).toBeNull()),
    leave: () => fireEvent.click(view.getByText("leave")),
    back: () => fireEvent.click(view.getByText("back")),
    /** Opens a page of the editor by its sidebar button (a form is drawn when first opened). */
    show: (title: string) => fireEvent.click(view.getByRole("button", { name: title })),
    /** Waits until a page takes input: its form drawn whole and filled. */
    takesInput: (page: string) =>
      waitFor(() => expect(view.container.querySelector(`[data-page="${page}"]:not([inert])`)).not.toBeNull()),
    type: (name: string, value: string) => fireEvent.input(field(name)!, { target: { value } }),
    count: (name: string, n: number) => fireEvent.change(field(name)!, { target: { value: String(n) } }),
  };
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  window.localStorage.clear();
});

const VEHICLES = {
  "assets.vehicles.count": "3",
  "assets.vehicles.0.makeModel": "Corolla",
  "assets.vehicles.1.makeModel": "Hilux",
  "assets.vehicles.2.makeModel": "Camry",
  _lastModified: 1,
};

const TRUST = {
  "business.hasBusiness": "yes",
  "business.isBusinessTrust": "yes",
  "business.businessTrustsCount": "1",
  "business.trusts.0.name": "Engine Trust",
  "business.hasBankAccounts": "yes",
  "business.trusts.0.bank1": "anz",
  "business.hasLoans": "yes",
  "business.trusts.0.loans.0.provider": "ANZ",
  "business.trusts.0.loans.0.currentBalance": "25000",
  "business.isGstRegisteredTrust": "yes",
  "business.trusts.0.gst.filingBasis": "Invoice",
  _lastModified: 1,
};

describe("every change of the editor's layout is an edit", () => {
  it("a removed vehicle is stored without a further keystroke, and leaving stores what the editor holds", async () => {
    const e = open(VEHICLES);
    await e.loaded();
    e.show("Assets");
    await waitFor(() => expect(e.field("assets.vehicles.2.makeModel")?.value).toBe("Camry"));
    const second = e.field("assets.vehicles.1.makeModel")!.closest("div.border") as HTMLElement;
    fireEvent.click(within(second).getByRole("button", { name: "Remove" }));
    e.leave();
    await waitFor(() => expect(e.saves.length).toBeGreaterThan(0));
    const saved = e.last();
    expect(saved["assets.vehicles.count"]).toBe("2");
    expect([saved["assets.vehicles.0.makeModel"], saved["assets.vehicles.1.makeModel"]]).toEqual(["Corolla", "Camry"]);
    expect(saved).not.toHaveProperty("assets.vehicles.2.makeModel");
  });

  it("leaving with nothing changed stores nothing", async () => {
    const e = open(VEHICLES);
    await e.loaded();
    e.show("Assets");
    await waitFor(() => expect(e.field("assets.vehicles.2.makeModel")?.value).toBe("Camry"));
    e.leave();
    await act(() => new Promise((done) => setTimeout(done, 700)));
    expect(e.saves).toEqual([]);
  });

  it("the business trusts' count, 1 to 2 and back, keeps the trust questions and the first trust's answers", async () => {
    const e = open(TRUST);
    await e.loaded();
    e.show("Business");
    await waitFor(() => expect(e.field("business.trusts.0.loans.0.currentBalance")?.value).toBe("25000"));
    for (const n of [2, 1]) {
      e.count("business.businessTrustsCount", n);
      // A count change is stored once or twice (its change, then the entries it adds or drops): wait for the
      // store that holds it rather than counting stores.
      await waitFor(() => expect(e.last()?.["business.businessTrustsCount"]).toBe(String(n)));
      const { _lastModified, ...answers } = TRUST;
      expect(e.last()).toMatchObject({ ...answers, "business.businessTrustsCount": String(n) });
    }
    expect(e.last()).not.toHaveProperty("business.trusts.1.name");
  });

  it.each([
    ["business.assetsSummary", "business:assets"],
    ["business.liabilitiesSummary", "business:liabilities"],
  ])("%s: a value typed with separators is stored as typed and counts in full", async (list, source) => {
    const e = open({ ...TRUST, [`${list}.0.category`]: list.includes("assets") ? "Cash" : "Overdraft" });
    await e.loaded();
    e.show("Business");
    await waitFor(() => expect(e.field(`${list}.0.value`)).not.toBeNull());
    e.type(`${list}.0.value`, "1,234");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    expect(e.last()[`${list}.0.value`]).toBe("1,234");
    if (source === "business:assets") {
      expect(JSON.parse(e.view.getByTestId("figures").textContent!)).toContainEqual([source, 1234]);
    }
  });
});

describe("no edit is lost while a page is drawn and filled", () => {
  const REAL_ESTATE = { "owns-real-estate": "yes", "assets.realEstate.0.address": "1 Old Rd", _lastModified: 1 };
  // The Assets form reads the store itself when it opens: that read comes late here.
  it.each([
    ["Business", "business", TRUST, "business.trusts.0.name", "Harbour Trust"],
    ["Assets", "assets", REAL_ESTATE, "assets.realEstate.0.address", "2 New Rd"],
  ])("%s: a field typed into the moment its page takes input keeps what was typed", async (title, page, stored, name, typed) => {
    const e = open(stored, { lateReads: 100 });
    await e.loaded();
    // The user acts as soon as the page takes input (a page under inert takes none): opens the block that holds
    // the field if it is not shown yet, and types.
    const acted = new Promise<void>((done) => {
      const watch = new MutationObserver(() => {
        const form = e.view.container.querySelector(`[data-page="${page}"]`);
        if (!form?.querySelector("input") || form.closest("[inert]")) return;
        watch.disconnect();
        if (!e.field(name)) fireEvent.click(form.querySelector('input[type="radio"][value="yes"]')!);
        e.type(name, typed);
        done();
      });
      watch.observe(e.view.container, { subtree: true, childList: true, attributes: true });
    });
    e.show(title);
    await acted;
    await act(() => new Promise((done) => setTimeout(done, 300)));
    e.leave();
    await waitFor(() => expect(e.saves.length).toBeGreaterThan(0));
    const { _lastModified, ...others } = stored;
    expect(e.last()).toMatchObject({ ...others, [name]: typed });
  });
});

describe("a page is drawn whole while the window paints no frames", () => {
  it("a hidden window's long list still gets every entry, and its page takes input", async () => {
    // A hidden or minimised window runs no animation frames; the steps of a long list must not wait for one.
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const vehicles: InformationProfile = { "assets.vehicles.count": "25", _lastModified: 1 };
    for (let i = 0; i < 25; i++) vehicles[`assets.vehicles.${i}.makeModel`] = `Car ${i}`;
    const e = open(vehicles);
    await e.loaded();
    e.show("Assets");
    await e.takesInput("assets");
    expect(e.field("assets.vehicles.24.makeModel")?.value).toBe("Car 24");
  });
});

describe("no edit is lost while a store is under way", () => {
  it("an answer given while the store before it runs stays given and is stored", async () => {
    // The first store waits until released.
    let release = () => {};
    let begun = () => {};
    const storing = new Promise<void>((done) => (begun = done));
    const gate = new Promise<void>((done) => (release = done));
    const e = open(TRUST, { held: () => (e.saves.length === 0 ? (begun(), gate) : Promise.resolve()) });
    await e.loaded();
    e.show("Business");
    await e.takesInput("business");
    e.type("business.trusts.0.name", "Harbour Trust");
    await act(() => storing);
    fireEvent.click(e.view.container.querySelector('[name="business.hasLoans"][value="no"]')!);
    release();
    await waitFor(() => expect(e.saves).toHaveLength(1));
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(e.view.container.querySelector<HTMLInputElement>('[name="business.hasLoans"]:checked')?.value).toBe("no");
    await waitFor(() => expect(e.saves).toHaveLength(2));
    expect(e.last()).toMatchObject({ "business.trusts.0.name": "Harbour Trust", "business.hasLoans": "no" });
  });
});

describe("the page says whether the profile is stored", () => {
  it("a refused store shows the host's text, is tried again after a while without a keystroke, then shows the time", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    let full = true;
    const e = open({ "personal.fullName": "Ann", _lastModified: 1 }, {
      refuse: () => (full ? "Failed to save profile: database or disk is full" : null),
    });
    await e.loaded();
    // The fields are filled a moment after the overlay goes.
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(e.field("personal.fullName")?.value).toBe("Ann");
    e.type("personal.fullName", "Anna");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(e.view.getByText("Not saved: Failed to save profile: database or disk is full")).toBeTruthy();
    expect(e.view.queryByText(/^Saved at/)).toBeNull();
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(e.saves).toHaveLength(1);
    expect(e.last()["personal.fullName"]).toBe("Anna");
    expect(e.view.getByText(/^Saved at /)).toBeTruthy();
    expect(e.view.queryByText(/^Not saved/)).toBeNull();
  });
});

describe("edits outlive refused stores", () => {
  it("left while stores fail, the edits are kept, shown again on return and stored once the host takes them", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const FULL = "Failed to save profile: database or disk is full";
    let full = true;
    const e = open({ "personal.fullName": "Ann", "assets.vehicles.count": "1", _lastModified: 1 }, {
      refuse: () => (full ? FULL : null),
    });
    await e.loaded();
    await act(() => vi.advanceTimersByTimeAsync(300));
    e.type("personal.fullName", "Anna");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(e.view.getByText(`Not saved: ${FULL}`)).toBeTruthy();

    // Away and back: the edit is on screen, said to be not stored yet, and tried again while the disk is full.
    e.leave();
    await act(() => vi.advanceTimersByTimeAsync(100));
    e.back();
    await e.loaded();
    await waitFor(() => expect(e.field("personal.fullName")?.value).toBe("Anna"));
    expect(e.view.getByText(`Not saved yet: ${FULL}`)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(10_500));
    expect(e.saves).toEqual([]);
    expect(e.view.getByText(`Not saved yet: ${FULL}`)).toBeTruthy();

    // Away again, space freed: stored with no editor open, the members of no page shown kept as they were.
    e.leave();
    await act(() => vi.advanceTimersByTimeAsync(100));
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(10_500));
    expect(e.saves).toHaveLength(1);
    expect(e.last()).toMatchObject({ "personal.fullName": "Anna", "assets.vehicles.count": "1" });
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(e.saves).toHaveLength(1);
  });
});

describe("a stored profile that could not be read is never stored over", () => {
  const LOCKED = "The stored profile could not be read: database is locked. Changes are not saved.";
  const quiet = () => vi.spyOn(console, "error").mockImplementation(() => {});

  it("a refused read says so with the host's text, draws no field, and leaving stores nothing", async () => {
    quiet();
    const e = open(VEHICLES, { refuseRead: () => "database is locked" });
    await e.loaded();
    expect(await e.view.findByText(LOCKED)).toBeTruthy();
    expect(e.view.container.querySelector("[data-page] input")).toBeNull();
    e.leave();
    await act(() => new Promise((done) => setTimeout(done, 700)));
    expect(e.saves).toEqual([]);
  });

  it("the Assets form's own read refused: the edit typed before it is not stored over the assets", async () => {
    quiet();
    const e = open({ ...VEHICLES, "personal.fullName": "Ann" }, { refuseRead: (n) => (n > 0 ? "database is locked" : null) });
    await e.loaded();
    await e.takesInput("personal-info");
    e.type("personal.fullName", "Anna");
    e.show("Assets");
    expect(await e.view.findByText(LOCKED)).toBeTruthy();
    e.leave();
    await act(() => new Promise((done) => setTimeout(done, 700)));
    expect(e.saves).toEqual([]);
  });

  it("no profile stored yet is no failure: the first edit is stored", async () => {
    const e = open(null);
    await e.loaded();
    await e.takesInput("personal-info");
    e.type("personal.fullName", "Ann");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    expect(e.last()["personal.fullName"]).toBe("Ann");
    expect(e.view.queryByRole("alert")).toBeNull();
  });
});

describe("lists from outside data are bounded", () => {
  it("a stored count of 1000000 opens at the bound with a line, and a store keeps every stored entry", async () => {
    const e = open({
      "personal.fullName": "Ann",
      "personal.emergency.count": "1000000",
      "personal.emergency.0.fullName": "Byron",
      "personal.emergency.150.fullName": "Past the bound",
      "assets.vehicles.count": "1000000",
      "assets.vehicles.0.makeModel": "Corolla",
      "assets.vehicles.240.makeModel": "Far away",
      _lastModified: 1,
    });
    await e.loaded();
    await waitFor(() => expect(e.field("personal.emergency.0.fullName")?.value).toBe("Byron"));
    e.show("Assets");
    await waitFor(() => expect(e.field("assets.vehicles.0.makeModel")?.value).toBe("Corolla"));
    await e.takesInput("assets");
    for (const list of ["personal.emergency", "assets.vehicles"]) {
      expect(e.field(`${list}.99.fullName`) ?? e.field(`${list}.99.makeModel`)).not.toBeNull();
      expect(e.view.container.querySelector(`[name^="${list}.100."]`)).toBeNull();
    }
    expect(e.view.getAllByText("More entries are stored than the 100 shown here; the others stay stored as they are.")).toHaveLength(2);
    e.type("personal.fullName", "Anna");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    expect(e.last()).toMatchObject({
      "personal.fullName": "Anna",
      "personal.emergency.0.fullName": "Byron",
      "personal.emergency.150.fullName": "Past the bound",
      "assets.vehicles.0.makeModel": "Corolla",
      "assets.vehicles.240.makeModel": "Far away",
    });
  });

  it("a trust's bank past the bound and a count past it survive an edit of Business as stored", async () => {
    const stored = {
      "business.hasBusiness": "yes",
      "business.isCompany": "yes",
      "business.companiesCount": "150",
      "business.companies.0.companyName": "Acme Ltd",
      "business.companies.120.companyName": "Far Co",
      "business.isBusinessTrust": "yes",
      "business.businessTrustsCount": "1",
      "business.trusts.0.name": "Smith Trust",
      "business.hasBankAccounts": "yes",
      "business.trusts.0.bank1": "anz",
      "business.trusts.0.bank150": "bnz",
      _lastModified: 1,
    };
    const e = open(stored);
    await e.loaded();
    e.show("Business");
    await waitFor(() => expect(e.field("business.trusts.0.name")?.value).toBe("Smith Trust"));
    await e.takesInput("business");
    expect(e.field("business.companiesCount")?.value).toBe("150");
    expect(e.view.container.querySelector('[name^="business.trusts.0.bank"]:not([name$="bank1"])')).toBeNull();
    e.type("business.trusts.0.name", "Smith Family Trust");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    const saved = e.last();
    expect(saved).toMatchObject({
      ...stored,
      "business.trusts.0.name": "Smith Family Trust",
      _lastModified: saved._lastModified,
    });
    const banks = Object.keys(saved).filter((k) => /^business\.trusts\.0\.bank\d+$/.test(k));
    expect(banks.sort()).toEqual(["business.trusts.0.bank1", "business.trusts.0.bank150"]);
  });
});


describe("a long list draws its far entries as summaries", () => {
  /** An observer that reports nothing until the test says every observed element came near the screen. */
  function fakeObserver() {
    const observed = new Map<Element, IntersectionObserver>();
    const callbacks = new Map<IntersectionObserver, IntersectionObserverCallback>();
    class Fake {
      constructor(callback: IntersectionObserverCallback) {
        callbacks.set(this as unknown as IntersectionObserver, callback);
      }
      observe(el: Element) {
        observed.set(el, this as unknown as IntersectionObserver);
      }
      unobserve(el: Element) {
        observed.delete(el);
      }
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", Fake);
    return () =>
      act(() => {
        for (const [el, observer] of [...observed]) {
          const entry = { target: el, isIntersecting: true } as unknown as IntersectionObserverEntry;
          callbacks.get(observer)?.([entry], observer);
        }
      });
  }

  it("a summary is stored as stored, and once reached shows its members and takes input", async () => {
    const reachAll = fakeObserver();
    const stored: InformationProfile = { "personal.fullName": "Ann", "personal.emergency.count": "40", _lastModified: 1 };
    for (let i = 0; i < 40; i++) {
      stored[`personal.emergency.${i}.fullName`] = `Contact ${i}`;
      stored[`personal.emergency.${i}.notes`] = `Notes ${i}`;
    }
    const e = open(stored);
    await e.loaded();
    await e.takesInput("personal-info");
    expect(e.field("personal.emergency.0.fullName")?.type).toBe("text");
    expect(e.field("personal.emergency.39.fullName")?.type).toBe("hidden");
    const { _lastModified, ...members } = stored;
    void _lastModified;
    e.type("personal.fullName", "Anna");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    expect(e.last()).toMatchObject({ ...members, "personal.fullName": "Anna" });

    await reachAll();
    const far = e.field("personal.emergency.39.fullName");
    expect(far?.type).toBe("text");
    expect(far?.value).toBe("Contact 39");
    expect(e.view.container.querySelector<HTMLTextAreaElement>('[name="personal.emergency.39.notes"]')?.value).toBe("Notes 39");
    e.type("personal.emergency.39.fullName", "Byron");
    await waitFor(() => expect(e.saves).toHaveLength(2));
    expect(e.last()).toMatchObject({ ...members, "personal.fullName": "Anna", "personal.emergency.39.fullName": "Byron" });
  });

  it("removing an entry above the summaries moves their members up with their entries", async () => {
    fakeObserver();
    const stored: InformationProfile = { "assets.vehicles.count": "40", _lastModified: 1 };
    for (let i = 0; i < 40; i++) stored[`assets.vehicles.${i}.makeModel`] = `Car ${i}`;
    const e = open(stored);
    await e.loaded();
    e.show("Assets");
    await e.takesInput("assets");
    await waitFor(() => expect(e.field("assets.vehicles.39.makeModel")?.value).toBe("Car 39"));
    expect(e.field("assets.vehicles.39.makeModel")?.type).toBe("hidden");
    const first = e.field("assets.vehicles.0.makeModel")!.closest("div.border") as HTMLElement;
    fireEvent.click(within(first).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(e.saves).toHaveLength(1));
    const saved = e.last();
    expect(saved["assets.vehicles.count"]).toBe("39");
    expect(Array.from({ length: 39 }, (_, i) => saved[`assets.vehicles.${i}.makeModel`])).toEqual(
      Array.from({ length: 39 }, (_, i) => `Car ${i + 1}`),
    );
    expect(saved).not.toHaveProperty("assets.vehicles.39.makeModel");
  });

  it("a summary takes the room of its entry's own entries too", async () => {
    fakeObserver();
    const stored: InformationProfile = { "estatePlanning.hasFamilyTrusts": "yes", "estatePlanning.trustsCount": "14", _lastModified: 1 };
    for (let i = 0; i < 14; i++) stored[`estatePlanning.trusts.${i}.trustName`] = `Trust ${i}`;
    stored["estatePlanning.trusts.13.trustees.count"] = "6";
    const e = open(stored);
    await e.loaded();
    e.show("Estate Planning");
    await e.takesInput("estate-planning");
    const room = (i: number) => {
      const box = e.field(`estatePlanning.trusts.${i}.trustName`)!.closest<HTMLElement>("[data-summary]")!;
      return Number.parseFloat(box.style.minHeight);
    };
    // Five more trustees, each an entry of its own with its fields.
    expect(room(13) - room(12)).toBeGreaterThan(5 * 100);
  });

  it("a count stored past the bound inside a summary is stored as it was", async () => {
    fakeObserver();
    const stored: InformationProfile = {
      "estatePlanning.hasFamilyTrusts": "yes",
      "estatePlanning.trustsCount": "12",
      "estatePlanning.trusts.11.trustName": "Last Trust",
      "estatePlanning.trusts.11.trustees.count": "1000",
      "estatePlanning.trusts.11.trustees.0.trusteeName": "Charles",
      _lastModified: 1,
    };
    for (let i = 0; i < 11; i++) stored[`estatePlanning.trusts.${i}.trustName`] = `Trust ${i}`;
    const e = open(stored);
    await e.loaded();
    e.show("Estate Planning");
    await e.takesInput("estate-planning");
    expect(e.field("estatePlanning.trusts.11.trustName")?.type).toBe("hidden");
    e.type("estatePlanning.trusts.0.trustName", "First Trust");
    await waitFor(() => expect(e.saves).toHaveLength(1));
    expect(e.last()).toMatchObject({
      "estatePlanning.trusts.11.trustName": "Last Trust",
      "estatePlanning.trusts.11.trustees.count": "1000",
      "estatePlanning.trusts.11.trustees.0.trusteeName": "Charles",
    });
  });
});
