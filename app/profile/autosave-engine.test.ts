// The autosave's rules on a plain editor element, without React: the engine, the fake host and the clock.
import { fireEvent } from "@testing-library/dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVE_RETRY_MS, dropUnsavedProfile } from "@/lib/unsaved-profile";
import { installFakeShell } from "@/test/fake-shell";
import { CLOUD_SYNC_DELAY_MS, LONGEST_WAIT_MS, ProfileAutosave, type AutosaveOptions } from "./autosave-engine";
import type { InformationProfile } from "@/lib/field-names";

const FULL = "Failed to save profile: database or disk is full";

/** The host: the stored profile, stores it refuses or holds, a read it holds, and every store tried. */
function host(stored: InformationProfile | null) {
  const h = {
    tries: [] as InformationProfile[],
    refuse: false,
    /** While set, a store waits for `release()`. */
    holdStores: false,
    held: [] as (() => void)[],
    release: () => h.held.splice(0).forEach((go) => go()),
    /** While set, the read waits for `releaseRead()`; a string rejects the read with it. */
    read: null as null | "held" | string,
    releaseRead: () => {},
  };
  installFakeShell({
    load_profile_data: () => {
      const answer = stored ? JSON.stringify(stored) : "";
      if (h.read === "held") return new Promise((done) => (h.releaseRead = () => done(answer)));
      if (h.read !== null) return Promise.reject(h.read);
      return answer;
    },
    save_profile_data: async (a) => {
      h.tries.push(JSON.parse(String(a.profileJson)));
      if (h.holdStores) await new Promise<void>((go) => h.held.push(go));
      if (h.refuse) throw FULL;
      return null;
    },
  });
  return h;
}

/** An editor's element: two fields, on one page when `paged`. */
function editorElement(paged: boolean) {
  const box = document.createElement("div");
  const fields = `<input name="personal.fullName"><input name="personal.city">`;
  box.innerHTML = paged ? `<div data-page="personal-info">${fields}</div>` : fields;
  document.body.append(box);
  return box;
}

interface Run {
  host: ReturnType<typeof host>;
  engine: ProfileAutosave;
  type(name: string, value: string): void;
  wait(ms: number): Promise<void>;
  leave(): void;
  left: [string, boolean][];
  syncs: number;
}

function open(stored: InformationProfile | null, setUp: (h: ReturnType<typeof host>) => void, paged = false): Run {
  const h = host(stored);
  setUp(h);
  const box = editorElement(paged);
  const run: Run = {
    host: h,
    left: [],
    syncs: 0,
    engine: null!,
    type: (name, value) =>
      fireEvent.input(box.querySelector(`[name="${name}"]`)!, { target: { value } }),
    wait: async (ms) => void (await vi.advanceTimersByTimeAsync(ms)),
    leave: () => leave(),
  };
  const options: AutosaveOptions = {
    debounceMs: 500,
    onLeftUnsaved: (error, kept) => run.left.push([error, kept]),
    cloud: { isActive: () => true, sync: async () => void run.syncs++ },
  };
  run.engine = new ProfileAutosave(() => box, options);
  run.engine.open();
  const leave = run.engine.watch(box);
  return run;
}

const names = (r: Run) => r.host.tries.map((p) => p["personal.fullName"]);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  dropUnsavedProfile();
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the autosave engine", () => {
  it.each<{
    name: string;
    setUp?: (h: ReturnType<typeof host>) => void;
    script: (r: Run) => Promise<void>;
    stores: unknown[];
    state?: { saveError?: string | null; saved?: boolean };
  }>([
    {
      name: "edits inside one pause make one store",
      script: async (r) => {
        r.type("personal.fullName", "A");
        await r.wait(300);
        r.type("personal.fullName", "Ann");
        await r.wait(499);
        r.type("personal.city", "Oslo");
        await r.wait(600);
      },
      stores: ["Ann"],
      state: { saveError: null, saved: true },
    },
    {
      name: "typing without a pause is stored the longest wait after its first key, then after the next pause",
      script: async (r) => {
        for (let k = 1; k <= 20; k++) {
          r.type("personal.fullName", "x".repeat(k));
          await r.wait(150);
        }
        await r.wait(500);
      },
      // The 14th key comes at 1950 ms, the store at 2000 ms; the next one 500 ms after the 20th key.
      stores: ["x".repeat(Math.ceil(LONGEST_WAIT_MS / 150)), "x".repeat(20)],
    },
    {
      name: "a refused store keeps what was typed and tries it again a while later, with no other change",
      setUp: (h) => void (h.refuse = true),
      script: async (r) => {
        r.type("personal.fullName", "Ann");
        await r.wait(600);
        expect(r.engine.current().saveError).toBe(FULL);
        r.host.refuse = false;
        await r.wait(SAVE_RETRY_MS);
        // Stored: no more tries.
        await r.wait(3 * SAVE_RETRY_MS);
      },
      stores: ["Ann", "Ann"],
      state: { saveError: null, saved: true },
    },
    {
      name: "while the host refuses, the engine says why and keeps trying every while",
      setUp: (h) => void (h.refuse = true),
      script: async (r) => {
        r.type("personal.fullName", "Ann");
        await r.wait(600 + 2 * SAVE_RETRY_MS);
      },
      stores: ["Ann", "Ann", "Ann"],
      state: { saveError: FULL, saved: false },
    },
    {
      name: "after a refusal the next change stores at its pause, and the retry is called off by that store",
      setUp: (h) => void (h.refuse = true),
      script: async (r) => {
        r.type("personal.fullName", "A");
        await r.wait(600);
        r.host.refuse = false;
        r.type("personal.fullName", "Ab");
        await r.wait(600 + 2 * SAVE_RETRY_MS);
      },
      stores: ["A", "Ab"],
      state: { saveError: null, saved: true },
    },
    {
      name: "an edit made while a store runs is not counted as stored: leaving stores it",
      setUp: (h) => void (h.holdStores = true),
      script: async (r) => {
        r.type("personal.fullName", "A");
        await r.wait(600);
        r.type("personal.fullName", "Ab");
        r.host.holdStores = false;
        r.host.release();
        await r.wait(0);
        r.leave();
        await r.wait(0);
      },
      stores: ["A", "Ab"],
    },
    {
      name: "leaving with an edit waiting for its pause stores it once",
      script: async (r) => {
        r.type("personal.fullName", "Ann");
        r.leave();
        await r.wait(2000);
      },
      stores: ["Ann"],
    },
    {
      name: "leaving without an edit stores nothing",
      script: async (r) => {
        await r.wait(100);
        r.leave();
        await r.wait(2000);
      },
      stores: [],
    },
    {
      name: "a profile that could not be read is never stored over: not after an edit, a while, nor on leaving",
      setUp: (h) => void (h.read = "database is locked"),
      script: async (r) => {
        await r.engine.hydrate();
        r.type("personal.fullName", "Ann");
        await r.wait(600 + SAVE_RETRY_MS);
        r.leave();
        await r.wait(100);
        expect(r.engine.current().readError).toBe("database is locked");
        expect(r.left).toEqual([["database is locked", false]]);
      },
      stores: [],
    },
  ])("$name", async ({ setUp, script, stores, state }) => {
    const r = open(null, setUp ?? (() => {}));
    await r.wait(0);
    await script(r);
    expect(names(r)).toEqual(stores);
    if (state?.saveError !== undefined) expect(r.engine.current().saveError).toBe(state.saveError);
    if (state?.saved !== undefined) expect(r.engine.current().lastSavedAt !== null).toBe(state.saved);
  });

  it("a store waits for the fill under way, and what the fill puts in is no edit", async () => {
    const r = open({ "personal.fullName": "Ann", _lastModified: 1 }, (h) => void (h.read = "held"), true);
    const filled = r.engine.hydrate();
    r.type("personal.city", "Oslo");
    await r.wait(5000);
    // A page half filled is never stored as it stands.
    expect(r.host.tries).toEqual([]);
    r.host.releaseRead();
    await r.wait(1000);
    await filled;
    expect(r.host.tries).toHaveLength(1);
    expect(r.host.tries[0]).toMatchObject({ "personal.fullName": "Ann", "personal.city": "Oslo" });
    await r.wait(5000);
    expect(r.host.tries).toHaveLength(1);
  });

  it("edits kept from an earlier opening come back said unsaved, and are tried again until stored", async () => {
    const first = open(null, (h) => void (h.refuse = true));
    first.type("personal.fullName", "Ann");
    await first.wait(600);
    first.leave();
    await first.wait(0);
    expect(first.left).toEqual([[FULL, true]]);

    const again = open({ "personal.fullName": "old", _lastModified: 1 }, (h) => void (h.refuse = true));
    await again.wait(0);
    expect(again.engine.current()).toMatchObject({ saveError: FULL, keptUnsaved: true, isLoading: false });
    expect(document.querySelectorAll<HTMLInputElement>('[name="personal.fullName"]')[1].value).toBe("Ann");
    again.host.refuse = false;
    await again.wait(SAVE_RETRY_MS);
    expect(names(again).at(-1)).toBe("Ann");
    expect(again.engine.current()).toMatchObject({ saveError: null, keptUnsaved: false });
  });

  it("stores close together bring one cloud copy, the delay after the last", async () => {
    const r = open(null, () => {});
    r.type("personal.fullName", "A");
    await r.wait(500);
    r.type("personal.fullName", "Ab");
    await r.wait(500);
    expect(r.host.tries).toHaveLength(2);
    await r.wait(CLOUD_SYNC_DELAY_MS - 1);
    expect(r.syncs).toBe(0);
    await r.wait(1);
    expect(r.syncs).toBe(1);
    await r.wait(3 * CLOUD_SYNC_DELAY_MS);
    expect(r.syncs).toBe(1);
  });
});
