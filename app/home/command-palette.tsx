// The command palette: Ctrl+K (or Cmd+K) or the sidebar's "Search" button opens it over the home screen.
// Choosing an entry switches the shell's tab; a setting's row carries a switch that changes it in place.
import { Fragment, useCallback, useEffect, useMemo, useState } from "react";
import { Badge } from "@/components/ui/badge";
import {
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
} from "@/components/ui/command";
import { Switch } from "@/components/ui/switch";
import { readStoredSettings, storeSettingMember } from "@/lib/app-settings";
import { listFiles, type FileRecord } from "@/lib/bridge";
import {
  buildSearchCatalogue,
  createSearch,
  groupResults,
  SEARCH_SETTING_DEFAULTS,
  type SearchItem,
  type SearchSettings,
  type SettingKey,
} from "./search-catalogue";

export const SEARCH_FILE_LIMIT = 100;

function loadSettings(): SearchSettings {
  try {
    return { ...SEARCH_SETTING_DEFAULTS, ...readStoredSettings() };
  } catch (e) {
    console.error("Failed to load settings:", e);
    return { ...SEARCH_SETTING_DEFAULTS };
  }
}

/**
 * The palette's data, loaded once when the sidebar is built: the newest files and a copy of the settings.
 * Later uploads and changes on the settings page reach the palette on the next visit to the home screen.
 */
export function useSearchCatalogue(onNavigate: (tab: string) => void): SearchItem[] {
  const [files, setFiles] = useState<FileRecord[]>([]);
  const [settings, setSettings] = useState<SearchSettings>(loadSettings);

  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const list = await listFiles(null, SEARCH_FILE_LIMIT);
        if (live) setFiles(Array.isArray(list) ? list : []);
      } catch (e) {
        console.error("Failed to load files for search:", e);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    document.documentElement.classList.toggle("compact-mode", settings.compactMode === true);
  }, [settings.compactMode]);

  const onToggle = useCallback((key: SettingKey, value: boolean) => {
    setSettings((s) => ({ ...s, [key]: value }));
    try {
      // Only this member changes, so members set elsewhere keep their stored values.
      storeSettingMember(key, value);
    } catch (e) {
      console.error("Failed to save setting:", e);
    }
    console.log(`Setting ${key} is now ${value ? "on" : "off"}`);
  }, []);

  return useMemo(
    () => buildSearchCatalogue({ files, settings, onNavigate, onToggle }),
    [files, settings, onNavigate, onToggle],
  );
}

const DARK_BADGE = new Set(["page", "profile-tab"]);

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  catalogue: SearchItem[];
  /** False while the session is locked: the shortcut then opens nothing. */
  shortcutEnabled: boolean;
}

export function CommandPalette({ open, onOpenChange, catalogue, shortcutEnabled }: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const search = useMemo(() => createSearch(catalogue), [catalogue]);
  const results = useMemo(() => search(query), [search, query]);
  const groups = useMemo(() => groupResults(results), [results]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key !== "k") return;
      e.preventDefault();
      if (shortcutEnabled) onOpenChange(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onOpenChange, shortcutEnabled]);

  // Every opening starts with an empty query.
  useEffect(() => {
    if (open) setQuery("");
  }, [open]);

  const choose = (item: SearchItem) => {
    if (item.category === "setting") return;
    item.action?.();
    onOpenChange(false);
  };

  const count = results.length;
  return (
    <CommandDialog open={open} onOpenChange={onOpenChange} showCloseButton className="sm:max-w-xl">
      <CommandInput placeholder="Search everything..." value={query} onValueChange={setQuery} />
      <CommandList className="max-h-[400px]">
        <CommandEmpty>
          <p>No results found</p>
          <p className="mt-1 text-xs text-muted-foreground">
            Try searching for pages, files, settings, or profile sections
          </p>
        </CommandEmpty>
        {groups.map((group, i) => (
          <Fragment key={group.category}>
            {i > 0 ? <CommandSeparator /> : null}
            <CommandGroup heading={group.heading}>
              {group.items.map((item) => (
                <CommandItem
                  key={item.id}
                  value={[item.title, item.description, ...item.keywords].join(" ")}
                  onSelect={() => choose(item)}
                >
                  <div className="flex min-w-0 flex-1 flex-col">
                    <span className="font-medium">{item.title}</span>
                    <span className="truncate text-xs text-muted-foreground">{item.description}</span>
                  </div>
                  {item.category === "setting" ? (
                    <Switch
                      aria-label={item.title}
                      checked={item.settingValue === true}
                      onCheckedChange={(v) => item.onToggle?.(v)}
                      onClick={(e) => e.stopPropagation()}
                    />
                  ) : (
                    <Badge variant={DARK_BADGE.has(item.category) ? "default" : "secondary"}>{group.heading}</Badge>
                  )}
                </CommandItem>
              ))}
            </CommandGroup>
          </Fragment>
        ))}
      </CommandList>
      <div className="flex items-center justify-between border-t px-3 py-2 text-xs text-muted-foreground">
        <div className="flex items-center gap-3">
          <span>
            <kbd className="border px-1">↑↓</kbd> to navigate
          </span>
          <span>
            <kbd className="border px-1">↵</kbd> to select
          </span>
          <span>
            <kbd className="border px-1">esc</kbd> to close
          </span>
        </div>
        <span data-testid="result-count">
          {count} {count === 1 ? "result" : "results"}
        </span>
      </div>
    </CommandDialog>
  );
}
