// What the shell hands every tab page. A module of its own, so that the pages need not import the tab table
// that lists them.
import type { ComponentType } from "react";

export interface TabPageProps {
  /** Switches the shell to another tab. */
  onNavigate: (tab: string) => void;
}

export type TabPage = ComponentType<TabPageProps>;
