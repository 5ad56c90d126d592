import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@/test/fake-shell";
import { useProfileAutosave } from "./autosave";
import type { AutosaveOptions } from "./autosave-engine";
import { UNOPENED_ATTR, collectProfileFields } from "./editor-fields";
import type { InformationProfile } from "@/lib/field-names";

/** A small editor: a few fields, a count that opens entry fields, and a way to leave. */
function Editor({ options, hydrateAfter }: { options?: AutosaveOptions; hydrateAfter?: number }) {
  const { containerRef, hydrate, lastSavedAt, snapshot } = useProfileAutosave({ debounceMs: 500, ...options });
  const [count, setCount] = useState(0);
  if (hydrateAfter !== undefined) setTimeout(() => void hydrate(), hydrateAfter);
  return (
    <div ref={containerRef}>
      <span data-testid="saved">{lastSavedAt ? "saved" : ""}</span>
      <span data-testid="snapshot">{JSON.stringify(snapshot)}</span>
      <input name="personal.fullName" />
      <input type="checkbox" name="agree" />
      <input type="radio" name="will" value="yes" />
      <input type="radio" name="will" value="no" />
      <select name="list.count" value={String(count)} onChange={(e) => setCount(Number(e.currentTarget.value))}>
        {[0, 1, 2].map((n) => (
          <option key={n} value={String(n)}>
            {n}
          </option>
        ))}
      </select>
      {Array.from({ length: count }, (_, i) => (
        <input key={i} name={`list.${i}.name`} />
      ))}
      <input type="file" name="upload" />
      <input placeholder="unnamed" />
    </div>
  );
}

function Host(props: { options?: AutosaveOptions; hydrateAfter?: number }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(false)}>
        leave
      </button>
      {open && <Editor {...props} />}
    </>
  );
}

function shell(stored: InformationProfile | null, save?: (p: InformationProfile) => void) {
  const saves: InformationProfile[] = [];
  const fake = installFakeShell({
    load_profile_data: () => (stored ? JSON.stringify(stored) : ""),
    save_profile_data: (a) => {
      const p = JSON.parse(String(a.profileJson));
      saves.push(p);
      save?.(p);
      return null;
    },
  });
  return { fake, saves };
}

/** Two pages: the first filled on opening, the second drawn by a click and never filled. */
function PagedEditor() {
  const { containerRef, hydrate } = useProfileAutosave({ debounceMs: 500 });
  const [drawn, setDrawn] = useState(false);
  const [filled, setFilled] = useState(false);
  useEffect(() => void hydrate().then(() => setFilled(true)), [hydrate]);
  return (
    <>
      <button type="button" onClick={() => setDrawn(true)}>
        draw
      </button>
      {filled && <span>filled</span>}
      <div ref={containerRef}>
        <div data-page="personal-info">
          <input name="personal.fullName" />
        </div>
        <div data-page="family-members" {...(drawn ? {} : { [UNOPENED_ATTR]: "" })}>
          {drawn && <input name="family.children.0.name" />}
        </div>
      </div>
    </>
  );
}

const field = (name: string) => document.querySelector<HTMLInputElement>(`[name="${name}"]`)!;
const type = (name: string, value: string) => fireEvent.input(field(name), { target: { value } });

describe("collecting the fields", () => {
  it("stores booleans for checkboxes, the chosen radio or nothing, later duplicates, positions for unnamed fields", () => {
    const box = document.createElement("div");
    box.innerHTML = `
      <input name="a" value="first"><input type="checkbox" name="tick"><input type="radio" name="r" value="x">
      <input type="file" name="f"><textarea></textarea><input name="a" value="second"><button>b</button>`;
    const collected = collectProfileFields(box);
    expect(collected).toEqual({ a: "second", tick: false, __auto__4: "" });
    // The positional key stays with its field when the page changes around it.
    box.prepend(document.createElement("input"));
    expect(Object.keys(collectProfileFields(box))).toContain("__auto__4");
  });
});

describe("autosave", () => {
  afterEach(() => vi.useRealTimers());

  it("stores once per pause, with _lastModified last, and a failed store is retried by the next change", async () => {
    vi.useFakeTimers();
    let refuse = true;
    const { saves } = shell(null, () => {
      if (refuse) throw "Failed to save profile: database is locked";
    });
    const r = render(<Host />);
    await act(async () => {});
    type("personal.fullName", "A");
    await act(() => vi.advanceTimersByTimeAsync(300));
    type("personal.fullName", "Ann");
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(saves).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(saves).toHaveLength(1);
    // The refused store changed nothing the page knows.
    expect(r.getByTestId("saved").textContent).toBe("");
    expect(r.getByTestId("snapshot").textContent).toBe("{}");
    refuse = false;
    type("personal.fullName", "Anna");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(saves).toHaveLength(2);
    const last = saves[1];
    expect(Object.keys(last).at(-1)).toBe("_lastModified");
    expect(last).toMatchObject({ "personal.fullName": "Anna", agree: false, "list.count": "0", __auto__6: "" });
    expect(last).not.toHaveProperty("will");
    expect(last).not.toHaveProperty("upload");
    expect(r.getByTestId("saved").textContent).toBe("saved");
  });

  it("hydration opens blocks first, fills their fields next, stores nothing; the next store keeps members no form owns", async () => {
    const stored = {
      "personal.fullName": true,
      "list.count": "2",
      "list.1.name": "second",
      will: "no",
      agree: "yes",
      "old-key-8": "into position 8",
      // Position 7 is the file chooser: no field, so no value is forced into it and the rest still fills.
      "stray-7": "not a file",
      __auto__99: "past the last field",
      "online-banking-3": "yes",
      "gone.key": "x",
      _lastModified: 1,
    };
    const { saves } = shell(stored);
    render(<Host hydrateAfter={50} />);
    await waitFor(() => expect(field("list.1.name")?.value).toBe("second"));
    expect(field("personal.fullName").value).toBe("true");
    expect(document.querySelector<HTMLInputElement>('[name="will"][value="no"]')!.checked).toBe(true);
    expect(field("agree").checked).toBe(true);
    expect(document.querySelector<HTMLInputElement>('[placeholder="unnamed"]')!.value).toBe("into position 8");
    // A catalogue key whose entry is not on screen lands nowhere (not in the field at position 3).
    expect(field("list.count").value).toBe("2");
    await act(() => new Promise((r) => setTimeout(r, 700)));
    expect(saves).toHaveLength(0);
    type("personal.fullName", "Ann");
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]).toMatchObject({ "gone.key": "x", "stray-7": "not a file", __auto__99: "past the last field" });
    // A form's key follows the form: no bank 3 on screen, no member.
    expect(saves[0]).not.toHaveProperty("online-banking-3");
    expect(Object.keys(saves[0]).at(-1)).toBe("_lastModified");
    expect(saves[0]["list.1.name"]).toBe("second");
  });

  it("a page drawn and not filled yet is stored as it was stored", async () => {
    const { saves } = shell({ "personal.fullName": "Ann", "family.children.0.name": "Bo", _lastModified: 1 });
    const r = render(<PagedEditor />);
    await r.findByText("filled");
    expect(field("personal.fullName").value).toBe("Ann");
    type("personal.fullName", "Anna");
    // The store comes between the drawing of the second page and its fill: its empty field is not its member.
    fireEvent.click(r.getByText("draw"));
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]).toMatchObject({ "personal.fullName": "Anna", "family.children.0.name": "Bo" });
  });

  it("leaving with a store pending stores what was typed; leaving without a change stores nothing", async () => {
    const stored = { "personal.fullName": "Ann", _lastModified: 5 };
    const { saves } = shell(stored);
    const r = render(<Host hydrateAfter={0} />);
    await waitFor(() => expect(field("personal.fullName").value).toBe("Ann"));
    type("personal.fullName", "Anna");
    fireEvent.click(r.getByText("leave"));
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]["personal.fullName"]).toBe("Anna");

    const again = shell(stored);
    const r2 = render(<Host hydrateAfter={0} />);
    await waitFor(() => expect(field("personal.fullName").value).toBe("Ann"));
    fireEvent.click(r2.getAllByText("leave").at(-1)!);
    await act(() => new Promise((done) => setTimeout(done, 700)));
    expect(again.saves).toEqual([]);
  });

  it("typing that goes on without a pause is stored two seconds after its first key", async () => {
    vi.useFakeTimers();
    const { saves } = shell(null);
    render(<Host />);
    await act(async () => {});
    for (let k = 1; k <= 20; k++) {
      type("personal.fullName", "x".repeat(k));
      await act(() => vi.advanceTimersByTimeAsync(150));
    }
    // 20 keys over 3 s: one store at 2 s with the keys typed by then, the next 2 s after the first key after it.
    expect(saves.map((p) => p["personal.fullName"])).toEqual(["x".repeat(14)]);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(saves.map((p) => String(p["personal.fullName"]).length)).toEqual([14, 20]);
  });

  it("leaving after a refused store tries once more, tells of a second refusal, and keeps trying until stored", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const refused: [string, boolean][] = [];
    let tries = 0;
    let full = true;
    const { saves } = shell(null, () => {
      tries++;
      if (full) throw "Failed to save profile: database or disk is full";
    });
    const r = render(<Host options={{ onLeftUnsaved: (e, kept) => refused.push([e, kept]) }} />);
    await act(async () => {});
    type("personal.fullName", "Ann");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(tries).toBe(1);
    fireEvent.click(r.getByText("leave"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(tries).toBe(2);
    expect(refused).toEqual([["Failed to save profile: database or disk is full", true]]);
    // Kept after leaving: tried again every while, and stored once the host takes it, then no more.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(tries).toBe(3);
    full = false;
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(tries).toBe(4);
    expect(saves.at(-1)?.["personal.fullName"]).toBe("Ann");
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(tries).toBe(4);
  });

  it.each([
    ["the host refuses the read", () => Promise.reject("database is locked"), "database is locked"],
    ["the stored text is no profile", () => "[1,2]", "The stored profile could not be read"],
  ])("%s: nothing is stored, not after an edit nor on leaving", async (_name, load, error) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake, saves } = shell(null);
    fake.handlers.load_profile_data = load;
    const refused: [string, boolean][] = [];
    const r = render(<Host hydrateAfter={0} options={{ onLeftUnsaved: (e, kept) => refused.push([e, kept]) }} />);
    await act(() => new Promise((done) => setTimeout(done, 50)));
    type("personal.fullName", "Ann");
    await act(() => new Promise((done) => setTimeout(done, 600)));
    fireEvent.click(r.getByText("leave"));
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(saves).toEqual([]);
    expect(refused).toEqual([[error, false]]);
  });

  it("syncs to the cloud once, 5 s after the last store, and keeps the work when the sync fails", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { saves } = shell(null);
    const sync = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(undefined);
    render(<Host options={{ cloud: { isActive: () => true, sync } }} />);
    await act(async () => {});
    type("personal.fullName", "A");
    await act(() => vi.advanceTimersByTimeAsync(600));
    type("personal.fullName", "Ab");
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(saves).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(4900));
    expect(sync).toHaveBeenCalledTimes(1);
    // The failed sync waits for the next store to try again.
    await act(() => vi.advanceTimersByTimeAsync(10000));
    expect(sync).toHaveBeenCalledTimes(1);
    type("personal.fullName", "Abc");
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(sync).toHaveBeenCalledTimes(2);
  });
});
