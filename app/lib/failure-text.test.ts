import { describe, expect, it } from "vitest";
import { failureText } from "./failure-text";

const looped: Record<string, unknown> = {};
looped.self = looped;

describe("failureText", () => {
  it.each([
    ["an Error, by its message", new Error("Disk full"), "Disk full"],
    ["the host's refusal, a plain text", "File too large", "File too large"],
    ["an Error without a message, by its name", new TypeError(""), "TypeError"],
    ["a value that is no Error, by its JSON text", { code: 7 }, '{"code":7}'],
    ["a value with no JSON text, by its String form", looped, "[object Object]"],
    ["nothing thrown", undefined, "undefined"],
  ])("words %s", (_, e, text) => {
    expect(failureText(e)).toBe(text);
  });

  it.each([
    ["an Error keeps its message", new Error("Disk full"), "Disk full"],
    ["a refusal keeps its text", "File too large", "File too large"],
    ["an Error without a message", new Error(""), "Failed to save"],
    ["an empty text", "", "Failed to save"],
    ["nothing thrown", null, "Failed to save"],
    ["a value that is no Error", { code: 7 }, "Failed to save"],
  ])("with a fallback: %s", (_, e, text) => {
    expect(failureText(e, "Failed to save")).toBe(text);
  });
});
