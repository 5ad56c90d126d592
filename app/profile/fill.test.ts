import { afterEach, describe, expect, it, vi } from "vitest";
import { fillEach, type FillEntry } from "./fill";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("fillEach", () => {
  it("ticks each stored answer among its own group's radios, walking the container's radios once", () => {
    const groups = 300;
    const container = document.createElement("div");
    for (let g = 0; g < groups; g++) {
      for (const v of ["yes", "no"]) container.insertAdjacentHTML("beforeend", `<input type="radio" name="q.${g}" value="${v}">`);
    }
    container.insertAdjacentHTML("beforeend", '<input type="radio" name="other" value="no">');
    document.body.append(container);
    const changed: string[] = [];
    container.addEventListener("change", (e) => changed.push((e.target as HTMLInputElement).name));
    const walks = vi.spyOn(container, "querySelectorAll");
    const radio = (name: string, value: string) =>
      container.querySelector<HTMLInputElement>(`input[name="${name}"][value="${value}"]`)!;
    const entries: FillEntry[] = Array.from({ length: groups }, (_, g) => [radio(`q.${g}`, "yes"), g % 2 ? "no" : "yes", `q.${g}`]);
    walks.mockClear();
    fillEach(container, entries);
    expect(walks.mock.calls.length).toBeLessThanOrEqual(1);
    for (let g = 0; g < groups; g++) expect(radio(`q.${g}`, g % 2 ? "no" : "yes").checked, `q.${g}`).toBe(true);
    expect(radio("other", "no").checked).toBe(false);
    expect(changed).toHaveLength(groups);
  });
});
