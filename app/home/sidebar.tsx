// The home screen's sidebar: collapsed to its icons, widened while the pointer is over it. It owns the command
// palette and the data the palette searches.
import {
  ChevronsUpDownIcon,
  FileTextIcon,
  HistoryIcon,
  LayoutDashboardIcon,
  ListChecksIcon,
  LogOutIcon,
  ScaleIcon,
  SearchIcon,
  SettingsIcon,
  ShareIcon,
  ShieldIcon,
  UserIcon,
  UserRoundIcon,
  type LucideIcon,
} from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useState } from "react";
import { Avatar, AvatarFallback } from "@/components/ui/avatar";
import { Badge } from "@/components/ui/badge";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Separator } from "@/components/ui/separator";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";
import { CommandPalette, useSearchCatalogue } from "./command-palette";
import { TAB_LABELS, type TabId } from "./tabs";

export const COLLAPSED_WIDTH = "3.05rem";
export const EXPANDED_WIDTH = "15rem";

const ICONS: Record<TabId, LucideIcon> = {
  dashboard: LayoutDashboardIcon,
  checklist: ListChecksIcon,
  documents: FileTextIcon,
  "information-profile": UserRoundIcon,
  "statement-of-assets": ScaleIcon,
  "sharing-access": ShareIcon,
  "activity-history": HistoryIcon,
  security: ShieldIcon,
  settings: SettingsIcon,
};

const GROUPS: TabId[][] = [
  ["dashboard", "checklist"],
  ["documents", "information-profile", "statement-of-assets"],
  ["sharing-access", "activity-history", "security"],
];

/** A label that slides in from the left while fading in, one after another down the sidebar. */
function SlidingLabel({ order, children }: { order: number; children: React.ReactNode }) {
  return (
    <motion.span
      className="truncate whitespace-nowrap"
      initial={{ opacity: 0, x: -20 }}
      animate={{ opacity: 1, x: 0, transition: { type: "spring", stiffness: 1000, velocity: -100, delay: 0.02 + order * 0.03 } }}
      exit={{ opacity: 0, x: -20, transition: { type: "spring", stiffness: 100 } }}
    >
      {children}
    </motion.span>
  );
}

export function accountMenuTexts(email: string | null | undefined) {
  const address = email ?? "";
  return {
    initial: address ? address[0].toUpperCase() : "U",
    name: address ? address.split("@")[0] : "Account",
    address: address || "—",
  };
}

export interface SidebarProps {
  activeTab: string;
  onNavigate: (tab: string) => void;
  email?: string | null;
  onSignOut: () => void;
  /** While the session is locked the palette's shortcut does nothing. */
  locked: boolean;
}

export function Sidebar({ activeTab, onNavigate, email, onSignOut, locked }: SidebarProps) {
  const [expanded, setExpanded] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const catalogue = useSearchCatalogue(onNavigate);
  let order = 0;

  const entry = (tab: TabId) => {
    const Icon = ICONS[tab];
    const n = order++;
    const active = activeTab === tab;
    return (
      <button
        key={tab}
        type="button"
        aria-label={TAB_LABELS[tab]}
        aria-current={active ? "page" : undefined}
        data-active={active || undefined}
        onClick={() => onNavigate(tab)}
        className={cn(
          "flex h-9 w-full shrink-0 items-center gap-3 px-[0.9rem] text-sm text-muted-foreground hover:bg-accent hover:text-foreground",
          active && "bg-muted text-black",
        )}
      >
        <Icon className="size-4 shrink-0" />
        <AnimatePresence>{expanded && <SlidingLabel order={n}>{TAB_LABELS[tab]}</SlidingLabel>}</AnimatePresence>
      </button>
    );
  };

  const account = accountMenuTexts(email);
  const searchOrder = order++;

  return (
    <>
      <motion.nav
        data-slot="sidebar"
        aria-label="Sidebar"
        className="flex h-full shrink-0 flex-col overflow-hidden border-r bg-sidebar text-sidebar-foreground"
        initial={false}
        animate={{ width: expanded ? EXPANDED_WIDTH : COLLAPSED_WIDTH }}
        transition={{ type: "tween", ease: "easeOut", duration: 0.2 }}
        style={{ width: COLLAPSED_WIDTH }}
        onMouseEnter={() => setExpanded(true)}
        onMouseLeave={() => setExpanded(false)}
      >
        <div className="flex flex-col py-1">
          <Tooltip>
            <TooltipTrigger asChild>
              <button
                type="button"
                aria-label="Search"
                onClick={() => setPaletteOpen(true)}
                className="flex h-9 w-full items-center gap-3 px-[0.9rem] text-sm text-muted-foreground hover:bg-accent hover:text-foreground"
              >
                <SearchIcon className="size-4 shrink-0" />
                <AnimatePresence>{expanded && <SlidingLabel order={searchOrder}>Search</SlidingLabel>}</AnimatePresence>
              </button>
            </TooltipTrigger>
            <TooltipContent side="right">Search (Ctrl+K)</TooltipContent>
          </Tooltip>
          {GROUPS.map((group, i) => (
            <div key={i} className="flex flex-col">
              <Separator className="my-1" />
              {group.map(entry)}
            </div>
          ))}
        </div>
        <div className="mt-auto flex flex-col py-1">
          {entry("settings")}
          <DropdownMenu modal={false}>
            <DropdownMenuTrigger asChild>
              <button
                type="button"
                aria-label="Account"
                className="flex h-10 w-full items-center gap-3 px-[0.55rem] text-sm hover:bg-accent"
              >
                <Avatar className="size-7">
                  <AvatarFallback>A</AvatarFallback>
                </Avatar>
                <AnimatePresence>
                  {expanded && (
                    <SlidingLabel order={order}>
                      <span className="flex items-center gap-2">
                        Account
                        <ChevronsUpDownIcon className="size-4" />
                      </span>
                    </SlidingLabel>
                  )}
                </AnimatePresence>
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent side="right" align="end" sideOffset={5} className="w-60">
              <DropdownMenuLabel className="flex items-center gap-2 font-normal">
                <Avatar className="size-8">
                  <AvatarFallback>{account.initial}</AvatarFallback>
                </Avatar>
                <div className="flex min-w-0 flex-col">
                  <span className="flex items-center gap-2 truncate font-medium">
                    {account.name}
                    <Badge variant="outline" className="px-1 py-0 text-[10px]">
                      DEV
                    </Badge>
                  </span>
                  <span className="truncate text-xs text-muted-foreground">{account.address}</span>
                </div>
              </DropdownMenuLabel>
              <DropdownMenuSeparator />
              <DropdownMenuItem asChild>
                <a href="/settings/profile">
                  <UserIcon />
                  Profile
                </a>
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={onSignOut}>
                <LogOutIcon />
                Sign out
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      </motion.nav>
      {/* Outside the nav: pointer events inside the palette's portal would otherwise widen the sidebar. */}
      <CommandPalette open={paletteOpen} onOpenChange={setPaletteOpen} catalogue={catalogue} shortcutEnabled={!locked} />
    </>
  );
}
