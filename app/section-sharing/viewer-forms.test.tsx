// The viewer with the real profile forms: the section fills its form, a viewer's form is read-only, and an
// editor's change goes out sealed with the changed keys named.
import { configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it, vi } from "vitest";
import { apiClient } from "@/lib/api";
import { installFakeShell } from "@/test/fake-shell";
import { SharedSectionViewer } from "./shared-section-viewer";
import type { SharedSection } from "./sharing-types";

// The suite runs beside builds and other tests: wait as a busy machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const DATA = { "health.providers.count": "1", "health.providers.0.doctorName": "Dr. Who" };
const section = (role: string): SharedSection =>
  ({ shareId: "sh1", sectionId: "s1", sectionName: "healthcare", ownerEmail: "o@example.test", role, version: 1, encryptedDek: "AAAA" }) as SharedSection;

function openViewer(role: string, data: Record<string, unknown> = DATA) {
  const fake = installFakeShell({
    decrypt_shared_section: () => ({ plaintext: JSON.stringify(data) }),
    encrypt_suggestion: () => ({ encrypted_data: "c2VhbGVk", nonce: "bm9uY2U=", encrypted_dek: "AAAA", dek_nonce: "" }),
  });
  vi.spyOn(apiClient, "pageRequest").mockImplementation(async () => new Response(JSON.stringify({ publicKey: "pk" })));
  const request = vi.spyOn(apiClient, "request").mockResolvedValue({
    status: 200,
    statusText: "",
    headers: new Headers(),
    text: async () => "{}",
  });
  const view = render(<SharedSectionViewer section={section(role)} open onOpenChange={() => {}} />);
  return { fake, request, view };
}

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

it("a viewer sees the section in its form, dimmed and without pointer input", async () => {
  openViewer("viewer");
  await waitFor(() => expect(screen.getByDisplayValue("Dr. Who")).toBeInTheDocument());
  expect(screen.getByText("View Only:")).toBeInTheDocument();
  expect(screen.getByDisplayValue("Dr. Who").closest(".pointer-events-none")).toHaveClass("opacity-75");
  expect(screen.queryByRole("button", { name: "Save Changes" })).toBeNull();
});

it("a viewer's fields take no keyboard input either", async () => {
  openViewer("viewer");
  const field = await screen.findByDisplayValue("Dr. Who");
  expect(field).toBeDisabled();
  await userEvent.tab();
  expect(field).not.toHaveFocus();
  await userEvent.type(field, "x");
  expect(field).toHaveValue("Dr. Who");
});

it("each opening starts clean: the last section's history panel does not carry over, for a viewer neither", async () => {
  const { view } = openViewer("suggester");
  await screen.findByDisplayValue("Dr. Who");
  await userEvent.click(screen.getByRole("button", { name: "Change History" }));
  expect(await screen.findByRole("complementary", { name: "Change History" })).toBeInTheDocument();
  const reopen = (s: SharedSection) => {
    view.rerender(<SharedSectionViewer section={s} open={false} onOpenChange={() => {}} />);
    view.rerender(<SharedSectionViewer section={s} open onOpenChange={() => {}} />);
  };
  reopen({ ...section("viewer"), sectionId: "s2" });
  await screen.findByDisplayValue("Dr. Who");
  expect(screen.queryByRole("complementary", { name: "Change History" })).toBeNull();
  reopen(section("suggester"));
  await screen.findByDisplayValue("Dr. Who");
  expect(screen.queryByRole("complementary", { name: "Change History" })).toBeNull();
});

it("an editor's change is sealed before it leaves, naming only the changed key", async () => {
  const { fake, request } = openViewer("editor");
  const field = await screen.findByDisplayValue("Dr. Who");
  await userEvent.clear(field);
  await userEvent.type(field, "Dr. House");
  await userEvent.click(screen.getByRole("button", { name: "Save Changes" }));
  await waitFor(() => expect(request).toHaveBeenCalledWith("/api/v1/sections/s1/update", expect.anything()));
  const sealed = fake.calls.find((c) => c.command === "encrypt_suggestion")!.args;
  expect(JSON.parse(String(sealed.suggestionData))).toMatchObject({ ...DATA, "health.providers.0.doctorName": "Dr. House" });
  const body = JSON.parse(String(request.mock.calls.at(-1)![1]!.body));
  expect(body).toEqual({
    encryptedData: "c2VhbGVk",
    nonce: "bm9uY2U=",
    changedFields: ["health.providers.0.doctorName"],
    trackChanges: true,
  });
});

it("typed input survives showing and hiding the history, and the suggestion carries it", async () => {
  const { fake, request } = openViewer("suggester");
  const field = await screen.findByDisplayValue("Dr. Who");
  await userEvent.clear(field);
  await userEvent.type(field, "Dr. House");
  const toggle = screen.getByRole("button", { name: "Change History" });
  await userEvent.click(toggle);
  await screen.findByRole("complementary", { name: "Change History" });
  await userEvent.click(toggle);
  await waitFor(() => expect(screen.queryByRole("complementary", { name: "Change History" })).toBeNull());
  // Given the time a fresh decryption would take to fill the form again.
  await new Promise((r) => setTimeout(r, 300));
  expect(screen.getByLabelText(/Doctor/)).toHaveValue("Dr. House");
  expect(fake.calls.filter((c) => c.command === "decrypt_shared_section")).toHaveLength(1);
  await userEvent.click(screen.getByRole("button", { name: "Submit Suggestion" }));
  await waitFor(() => expect(request).toHaveBeenCalledWith("/api/v1/sections/s1/suggest", expect.anything()));
  const sealed = fake.calls.find((c) => c.command === "encrypt_suggestion")!.args;
  expect(JSON.parse(String(sealed.suggestionData))["health.providers.0.doctorName"]).toBe("Dr. House");
});

/** The update's request body and the section as sealed for it. */
function lastSave(fake: ReturnType<typeof installFakeShell>, request: ReturnType<typeof openViewer>["request"]) {
  const sealed = fake.calls.findLast((c) => c.command === "encrypt_suggestion")!.args;
  const body = JSON.parse(String(request.mock.calls.at(-1)![1]!.body)) as { changedFields: string[] };
  return { section: JSON.parse(String(sealed.suggestionData)) as Record<string, unknown>, changed: body.changedFields };
}

it.each([
  ["before the fill reaches the field", "health.providers.count"],
  ["after the fill put the section's value in", "health.providers.0.doctorName"],
])("what is typed while the form is still being filled is saved: typed %s", async (_, filledFirst) => {
  // A member the form has no field for keeps the fill looking for one a turn longer.
  const data = { ...DATA, "health.providers.0.formerName": "x" };
  let typed!: Promise<void>;
  const typeOnFill = (e: Event) => {
    if (!(e.target instanceof HTMLElement) || e.target.getAttribute("name") !== filledFirst) return;
    document.removeEventListener("change", typeOnFill, true);
    // The person types in the turn after the filler's change, before the fill is over.
    typed = new Promise((resolve) =>
      setTimeout(() => {
        fireEvent.change(screen.getByLabelText(/Doctor/), { target: { value: "Dr. House" } });
        resolve();
      }),
    );
  };
  document.addEventListener("change", typeOnFill, true);
  const { fake, request } = openViewer("editor", data);
  await waitFor(() => expect(typed).toBeDefined());
  await typed;
  expect(screen.getByLabelText(/Doctor/)).toHaveValue("Dr. House");
  // The fill's last turn is over long before this.
  await new Promise((r) => setTimeout(r, 300));
  expect(screen.getByLabelText(/Doctor/)).toHaveValue("Dr. House");
  await userEvent.click(screen.getByRole("button", { name: "Save Changes" }));
  await waitFor(() => expect(request).toHaveBeenCalledWith("/api/v1/sections/s1/update", expect.anything()));
  const saved = lastSave(fake, request);
  expect(saved.section["health.providers.0.doctorName"]).toBe("Dr. House");
  expect(saved.changed).toContain("health.providers.0.doctorName");
});

it.each([
  ["editor", "Save Changes", { status: 500 }, "Failed to save changes"],
  ["suggester", "Submit Suggestion", { status: 500 }, "Failed to submit suggestion"],
  ["editor", "Save Changes", null, "connection refused"],
])("a failed save (%s) shows its error beside the form, every typed value kept for the next try", async (role, label, answer, text) => {
  const { fake, request } = openViewer(role);
  const field = await screen.findByDisplayValue("Dr. Who");
  await userEvent.clear(field);
  await userEvent.type(field, "Dr. House");
  const ok = { status: 200, statusText: "", headers: new Headers(), text: async () => "{}" };
  if (answer) request.mockResolvedValueOnce({ ...ok, ...answer });
  else request.mockRejectedValueOnce(new Error("connection refused"));
  await userEvent.click(screen.getByRole("button", { name: label }));
  expect(await screen.findByRole("alert")).toHaveTextContent(text);
  expect(screen.getByLabelText(/Doctor/)).toHaveValue("Dr. House");
  // Saved again as it stands, the typed value goes out.
  const tried = request.mock.calls.length;
  await userEvent.click(screen.getByRole("button", { name: label }));
  await waitFor(() => expect(request).toHaveBeenCalledTimes(tried + 1));
  expect(lastSave(fake, request).section["health.providers.0.doctorName"]).toBe("Dr. House");
  await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
});
