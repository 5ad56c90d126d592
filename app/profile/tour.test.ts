import { describe, expect, it } from "vitest";
import { placeCard } from "./tour";

describe("tour card placement", () => {
  const win = { width: 1400, height: 900 };
  it.each([
    ["under its target", { top: 100, bottom: 150, left: 500, width: 200 }, { x: 0, y: 0 }, { top: 170, left: 400 }],
    ["kept off the left edge", { top: 100, bottom: 150, left: 0, width: 100 }, { x: 0, y: 0 }, { top: 170, left: 20 }],
    ["kept 20 px from the right edge", { top: 100, bottom: 150, left: 1300, width: 100 }, { x: 0, y: 0 }, { top: 170, left: 980 }],
    ["above a target near the bottom", { top: 700, bottom: 760, left: 500, width: 200 }, { x: 0, y: 0 }, { top: 430, left: 400 }],
    ["in page coordinates when scrolled", { top: 100, bottom: 150, left: 500, width: 200 }, { x: 0, y: 300 }, { top: 470, left: 400 }],
  ])("%s", (_, rect, scroll, want) => {
    expect(placeCard(rect, scroll, win)).toEqual(want);
  });
});
