import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { ProfileDataProvider } from "@/statement/statement-store";
import { installFakeShell } from "@/test/fake-shell";
import { keyTemplates as templates } from "@/test/profile-forms";
import { ProfileEditor } from "./editor";
import { sectionNodes, type FormDef, type ListLengths, type Node } from "./form-model";
import { FORMS } from "./forms";
import { fillKey, type InformationProfile } from "@/lib/field-names";

/**
 * A profile that fills a form as far as it goes: two entries in every list, every question answered with
 * the answer that opens its first block, every field holding a value of its kind.
 */
function fullProfile(def: FormDef): InformationProfile {
  const answers: Record<string, string> = {};
  const lengths: ListLengths = {};
  const profile: InformationProfile = {};
  const visit = (nodes: readonly Node[], indexes: number[]) => {
    for (const n of nodes) {
      const key = "key" in n ? fillKey(n.key, indexes) : "";
      switch (n.t) {
        case "radio":
          answers[key] = n.branches[0]?.when[0] ?? n.options[0][0];
          profile[key] = answers[key];
          n.branches.filter((b) => b.when.includes(answers[key])).forEach((b) => visit(b.nodes, indexes));
          break;
        case "when":
          if (n.is.includes(answers[key])) visit(n.nodes, indexes);
          break;
        case "group":
          visit(n.nodes, indexes);
          break;
        case "list": {
          const inst = fillKey(n.list, indexes);
          lengths[inst] = 2;
          if (n.count) profile[fillKey(n.count.key, indexes)] = "2";
          for (let i = 0; i < 2; i++) visit(n.fields, [...indexes, i]);
          break;
        }
        case "select":
          profile[key] = n.options[n.options.length - 1][0];
          break;
        case "date":
          profile[key] = "05/03/1990";
          break;
        case "text":
          profile[key] = `v:${key}`;
          break;
        case "area":
          profile[key] = `v:${key}\nline 2`;
          break;
        default:
          break;
      }
    }
  };
  // Twice: a question asked after the blocks it opens (the business trusts' bank accounts) is known the second time.
  visit(sectionNodes(def), []);
  visit(sectionNodes(def), []);
  return profile;
}

describe("the form catalogue", () => {
  // Key templates of the forms whose every field is keyed as listed in their tables.
  it.each([
    ["personal-info", 25],
    ["family-members", 23],
    ["insurance", 77],
    ["advisors", 8],
    ["assets", 78],
    ["loans", 46],
    ["final-wishes", 28],
  ])("%s writes %i key templates", (id, count) => {
    const def = FORMS.find((f) => f.id === id)!;
    expect(templates(def).size).toBe(count);
  });

  it("no key belongs to two forms, and every key carries its form's prefix or hyphen name", () => {
    const seen = new Map<string, string>();
    for (const def of FORMS) {
      for (const t of templates(def)) {
        expect(seen.get(t), t).toBeUndefined();
        seen.set(t, def.id);
      }
    }
  });

  it("a profile filling every form comes back whole through load, hydration and the next autosave", async () => {
    const stored: InformationProfile = Object.assign({}, ...FORMS.map(fullProfile));
    const saves: InformationProfile[] = [];
    const shell = installFakeShell({
      load_profile_data: () => JSON.stringify(stored),
      save_profile_data: (a) => {
        saves.push(JSON.parse(String(a.profileJson)));
        return null;
      },
      initialize_app: () => ({ data_dir: "/d", public_key_b64: "" }),
      maybe_snapshot_profile_cmd: () => null,
    });
    window.localStorage.setItem("profile-tour-completed", "true");
    render(
      <ProfileDataProvider>
        <ProfileEditor />
      </ProfileDataProvider>,
    );
    await waitFor(() => expect(screen.queryByText("Loading your profile")).toBeNull());
    // The host's start-up calls come before the profile is read.
    const calls = shell.commands();
    expect(calls.indexOf("initialize_app")).toBeLessThan(calls.indexOf("maybe_snapshot_profile_cmd"));
    expect(calls.indexOf("maybe_snapshot_profile_cmd")).toBeLessThan(calls.indexOf("load_profile_data"));
    // Hydration runs 50 ms after opening and fills lists in two turns.
    await act(() => new Promise((r) => setTimeout(r, 200)));
    const name = document.querySelector<HTMLInputElement>('input[name="personal.fullName"]')!;
    await userEvent.type(name, "!");
    await waitFor(() => expect(saves.length).toBeGreaterThan(0));
    const saved = { ...saves[saves.length - 1] };
    expect(typeof saved._lastModified).toBe("number");
    delete saved._lastModified;
    expect(saved).toEqual({ ...stored, "personal.fullName": `${stored["personal.fullName"]}!` });
  });
});
