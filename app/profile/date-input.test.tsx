import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { DayMonthYearInput, formatDayMonthYear, parseDayMonthYear } from "./date-input";

// jsdom lacks the pointer and layout calls the pickers make.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.releasePointerCapture ??= () => {};

describe("date text", () => {
  it.each([
    ["05/03/1990", { day: "05", month: "03", year: "1990" }],
    ["1990-03-05", { day: "05", month: "03", year: "1990" }],
    ["5-3-1990", { day: "05", month: "03", year: "1990" }],
    ["5/3/19901", { day: "05", month: "03", year: "1990" }],
    ["07//1985", { day: "07", year: "1985" }],
    ["//1985", { year: "1985" }],
    ["07/", { day: "07" }],
    ["  ", {}],
    ["March 1990", {}],
    ["1990-03", {}],
  ])("%j reads as %j and writes back", (text, parts) => {
    expect(parseDayMonthYear(text)).toEqual(parts);
    expect(parseDayMonthYear(formatDayMonthYear(parts))).toEqual(parts);
  });

  it("complete dates are DD/MM/YYYY", () => {
    expect(formatDayMonthYear({ day: "07", month: "03", year: "1985" })).toBe("07/03/1985");
    expect(formatDayMonthYear({})).toBe("");
  });
});

describe("the date field", () => {
  it("a chosen part sends one input and one change from the hidden input; outside changes are taken in", async () => {
    const onChange = vi.fn();
    const { container } = render(
      <div>
        <DayMonthYearInput name="personal.dateOfBirth" defaultValue="05/03/1990" onChange={onChange} />
      </div>,
    );
    const hidden = container.querySelector<HTMLInputElement>('input[name="personal.dateOfBirth"]')!;
    expect(hidden.value).toBe("05/03/1990");
    expect(screen.getByLabelText("Select month")).toHaveTextContent("March");
    const events: string[] = [];
    container.addEventListener("input", () => events.push("input"));
    container.addEventListener("change", () => events.push("change"));

    await userEvent.click(screen.getByLabelText("Select year"));
    const years = screen.getAllByRole("option").map((o) => o.textContent);
    expect(years[0]).toBe(String(new Date().getFullYear()));
    expect(years.at(-1)).toBe("1900");
    await userEvent.click(screen.getByRole("option", { name: "1985" }));
    expect(hidden.value).toBe("05/03/1985");
    expect(events).toEqual(["input", "change"]);
    expect(onChange).toHaveBeenLastCalledWith("05/03/1985");

    // The engine fills the hidden input and announces it.
    onChange.mockClear();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(hidden, "1971-12-24");
    hidden.dispatchEvent(new Event("input", { bubbles: true }));
    expect(onChange).toHaveBeenCalledWith("24/12/1971");
    expect(await screen.findByText("December")).toBeInTheDocument();
    expect(hidden.value).toBe("24/12/1971");
  });
});
