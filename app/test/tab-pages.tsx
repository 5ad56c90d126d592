// Stand-in tab pages for the home screen's tests. Imports nothing but types of the tab table and its pages,
// so a test can put it in place of the real table's pages with vi.mock.
import { useState } from "react";
import type { TabPageProps } from "../lib/tab-page";
import type * as Tabs from "../home/tabs";

/**
 * Tab pages of the test's own (an input and a link to the checklist), so that a test shows the shell whatever
 * the real pages do. Use as
 * `vi.mock("./tabs", async (real) => (await import("@/test/tab-pages")).stubTabPages(await real()))`.
 */
export function stubTabPages(real: typeof Tabs): typeof Tabs {
  const page = (tab: string) =>
    function StubPage({ onNavigate }: TabPageProps) {
      const [text, setText] = useState("");
      return (
        <div data-testid={`page-${tab}`}>
          <input aria-label={`${tab} input`} value={text} onChange={(e) => setText(e.target.value)} />
          <button onClick={() => onNavigate("checklist")}>go to checklist</button>
        </div>
      );
    };
  const pages = Object.fromEntries(real.TAB_IDS.map((t) => [t, t === "security" ? null : page(t)]));
  return { ...real, TAB_PAGES: pages as typeof real.TAB_PAGES };
}
