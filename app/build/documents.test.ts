// Checks the built export, as the host embeds it: the suite runs after the build (ORVANEL_PAGES_DIR, else out/).
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { ROUTES } from "../routes";

const OUT = process.env.ORVANEL_PAGES_DIR || join(__dirname, "../../out");
const read = (p: string) => readFileSync(join(OUT, p), "utf8");

describe("the built documents", () => {
  if (!existsSync(join(OUT, "index.html"))) {
    it("need a build first (npm run build)", () => {
      throw new Error(`no built pages in ${OUT}`);
    });
    return;
  }

  const documents = ROUTES.flatMap((r) => r.documents.map((d) => [d, r.title] as const));

  it.each(documents)("%s has the head fields, one stylesheet and its scripts", (file, title) => {
    const doc = new DOMParser().parseFromString(read(file), "text/html");
    expect(doc.documentElement.lang).toBe("en");
    expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("utf-8");
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe("width=device-width, initial-scale=1");
    expect(doc.title).toBe(title);
    expect(doc.querySelector('meta[name="description"]')?.getAttribute("content")).toBe("Secure digital legacy management");
    expect(doc.querySelector('link[rel="icon"]')?.getAttribute("href")).toBe("/favicon.ico");
    const sheets = [...doc.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute("href")!);
    expect(sheets).toHaveLength(1);
    const scripts = [...doc.querySelectorAll("script[type=module]"), ...doc.querySelectorAll('link[rel="modulepreload"]')];
    expect(scripts.length).toBeGreaterThan(0);
    for (const ref of [...sheets, ...scripts.map((s) => s.getAttribute("src") ?? s.getAttribute("href")!)]) {
      expect(ref).toMatch(/^\/assets\/[\w.-]+-[\w-]{8}\.(js|css)$/);
      expect(existsSync(join(OUT, ref)), ref).toBe(true);
    }
  });

  it("both not-found documents are the same bytes", () => {
    expect(read("404.html")).toBe(read("404/index.html"));
  });

  it("the export holds one stylesheet and no page-data texts", () => {
    const files = readdirSync(OUT, { recursive: true }) as string[];
    expect(files.filter((f) => f.endsWith(".css"))).toHaveLength(1);
    expect(files.filter((f) => f.endsWith(".txt"))).toEqual([]);
  });

  it("the icon is a 16 by 16 Windows icon", () => {
    const ico = readFileSync(join(OUT, "favicon.ico"));
    expect([ico.readUInt16LE(0), ico.readUInt16LE(2), ico.readUInt16LE(4)]).toEqual([0, 1, 1]);
    expect([ico[6], ico[7]]).toEqual([16, 16]);
  });

  it("the stylesheet has the theme, square corners everywhere, the system fonts and no web fonts", () => {
    const files = readdirSync(join(OUT, "assets")).filter((f) => f.endsWith(".css"));
    const css = read(join("assets", files[0]));
    for (const value of [
      "--radius:0px",
      "--background:oklch(100% 0 0)",
      "--foreground:oklch(14.5% 0 0)",
      "--primary:oklch(20.5% 0 0)",
      "--muted:oklch(97% 0 0)",
      "--accent:oklch(97% 0 0)",
      "--border:oklch(92.2% 0 0)",
      "--input:oklch(92.2% 0 0)",
      "--destructive:oklch(57.7% .245 27.325)",
    ]) {
      expect(css.replace(/\s+/g, " ").replace(/: /g, ":")).toContain(value);
    }
    expect(css).toMatch(/\*,\s*:?:before,\s*:?:after\s*\{\s*border-radius:\s*0(px)?\s*!important/);
    expect(css).toMatch(/\.dark\s*\{/);
    expect(css).toContain("system-ui,-apple-system,sans-serif");
    expect(css).not.toMatch(/@font-face|\.woff2?|fonts\.googleapis/);
  });
});
