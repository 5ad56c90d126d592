// The Information Profile tab: a sidebar of the eleven forms, a toolbar, and the chosen form, saved by the
// autosave engine without a save button. A form is drawn the first time its page is chosen, its lists in
// steps a frame apart (far entries as summaries, see drawing.ts), and stays drawn (hidden) while the editor is
// open; until it is drawn whole its stored members stay as they are.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { toast } from "@/components/ui/sonner";
import {
  getDataDir,
  initializeApp,
  maybeSnapshotProfile,
  openDataDir,
  openProfileCsv,
  openProfilePdf,
  UNREADABLE_PROFILE,
} from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { SyncConflictGuard, cloudAutosave } from "../cloud/cloud-hooks";
import { useProfileAutosave } from "./autosave";
import { UNOPENED_ATTR } from "./editor-fields";
import { DrawnContext, PageFilledContext } from "./drawing";
import { ProfileReadFailedContext, ProfileReadyContext, ProfileSnapshotContext } from "./form";
import { FORM_TABS, unopenedFieldCount } from "./forms";
import { SIDEBAR_ORDER, profileTab, type ProfileTabId, type SidebarGroup } from "@/lib/field-names";
import { GuidedTour, type TourStep } from "./tour";

export const TOUR_COMPLETED_KEY = "profile-tour-completed";
const SHOW_GUIDE = "\u{1F4DA} Show Guide";

export const TOUR_STEPS: TourStep[] = [
  {
    id: "typing",
    title: "Entering Information",
    description: "Click any input box and type. Everything saves automatically - no save button needed.",
    targetSelector: '[data-tour="basic-info"]',
  },
  {
    id: "navigation",
    title: "Changing Pages",
    description: "Click these buttons to switch between different sections like Family, Assets, or Healthcare.",
    targetSelector: '[data-tour="sidebar"]',
  },
  {
    id: "toolbar",
    title: "Export Your Information",
    description: "Print your information as a PDF or export to CSV using these buttons.",
    targetSelector: '[data-tour="toolbar"]',
  },
  {
    id: "complete",
    title: "You're Ready!",
    description: `Start filling in your information. Click "${SHOW_GUIDE}" anytime to see this again.`,
    targetSelector: '[data-tour="basic-info"]',
  },
];

function tourCompleted(): boolean {
  try {
    return Boolean(window.localStorage.getItem(TOUR_COMPLETED_KEY));
  } catch {
    return false;
  }
}

async function showDataFolder() {
  const path = await openDataDir();
  if (path) {
    let text = `Opened the Orvanel data folder.\n\nPath:\n${path}`;
    try {
      if (navigator.clipboard) {
        await navigator.clipboard.writeText(path);
        text += "\n\n(Path copied to clipboard.)";
      }
    } catch {
      // Copying is a convenience; the path is shown either way.
    }
    toast.success(text);
    return;
  }
  const dir = await getDataDir();
  if (dir) toast.info(`Data folder path: ${dir}`);
  else toast.error("Unable to locate data folder. Check console logs for details.");
}

/** The host's start-up calls, which come before the stored profile is read; their failures are only logged. */
async function prepareHost() {
  await initializeApp();
  await maybeSnapshotProfile(3);
}

/** What the page says once the stored profile could not be read, with the host's text. */
function unreadableLine(error: string) {
  const cause = error === UNREADABLE_PROFILE ? error : `${UNREADABLE_PROFILE}: ${error}`;
  return `${cause}. Changes are not saved.`;
}

// One element per form for the editor's life: a change of the editor's own (a store's time, a page filled)
// then draws no form again; the forms follow their contexts.
const FORM_ELEMENTS = new Map(FORM_TABS.map(([id, Form]) => [id, <Form key={id} />]));

const GROUPS: SidebarGroup[] = ["PERSONAL", "FINANCIAL", "PROFESSIONAL", "ESTATE & LEGACY"];

function Overlay({ title, line }: { title: string; line: string }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-background/80" role="status">
      <div className="grid justify-items-center gap-2 border bg-background p-8 shadow-lg">
        <Spinner />
        <p className="font-semibold">{title}</p>
        <p className="text-sm text-muted-foreground">{line}</p>
        <div className="h-1 w-40 animate-pulse bg-primary" />
      </div>
    </div>
  );
}

export function ProfileEditor() {
  const [active, setActive] = useState<ProfileTabId>("personal-info");
  const [opened, setOpened] = useState<ReadonlySet<ProfileTabId>>(() => new Set([active]));
  // Pages whose form has drawn every entry: until then a page counts as not opened (its members stay as
  // stored, it is not filled). A page takes input once it is filled too: a value typed before would be
  // replaced by the stored one.
  const [drawn, setDrawn] = useState<ReadonlySet<ProfileTabId>>(() => new Set());
  const [filled, setFilled] = useState<ReadonlySet<ProfileTabId>>(() => new Set());
  const drawnCallbacks = useRef(new Map<ProfileTabId, () => void>());
  const onDrawn = useCallback((id: ProfileTabId) => {
    let told = drawnCallbacks.current.get(id);
    if (!told) {
      told = () => setDrawn((s) => (s.has(id) ? s : new Set(s).add(id)));
      drawnCallbacks.current.set(id, told);
    }
    return told;
  }, []);
  const [tourOpen, setTourOpen] = useState(false);
  const [tourDone, setTourDone] = useState(tourCompleted);
  const [downloading, setDownloading] = useState(false);
  const { containerRef, lastSavedAt, saveError, keptUnsaved, readError, readFailed, hydrate, snapshot, isLoading, ready } = useProfileAutosave({
    debounceMs: 500,
    cloud: cloudAutosave,
    prepare: prepareHost,
    onLeftUnsaved: (error, kept) => toast.error(`${kept ? "Not saved yet" : "Not saved"}: ${error}`),
    unopenedFields: unopenedFieldCount,
  });
  const show = (id: ProfileTabId) => {
    setActive(id);
    setOpened((s) => (s.has(id) ? s : new Set(s).add(id)));
  };

  useEffect(() => {
    const tour = tourCompleted() ? null : setTimeout(() => setTourOpen(true), 1000);
    const fill = setTimeout(() => void hydrate(), 50);
    return () => {
      if (tour) clearTimeout(tour);
      clearTimeout(fill);
    };
    // Once per opening of the editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  // A page drawn for the first time is filled once the first fill has run (the engine keeps them in order),
  // and takes input once filled.
  useEffect(() => {
    if (drawn.size > 0) void hydrate().then(() => setFilled(drawn));
    // hydrate is stable for the editor's life
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drawn]);

  const showGuide = () => {
    show("personal-info");
    setTimeout(() => setTourOpen(true), 300);
  };
  const completeTour = () => {
    try {
      window.localStorage.setItem(TOUR_COMPLETED_KEY, "true");
    } catch (e) {
      console.error("Could not remember the finished tour", e);
    }
    setTourOpen(false);
    setTourDone(true);
  };

  return (
    <ProfileSnapshotContext.Provider value={snapshot}>
      <div ref={containerRef} className="flex gap-4">
        <nav data-tour="sidebar" className="grid w-52 shrink-0 content-start gap-4" aria-label="Profile pages">
          {GROUPS.map((g) => (
            <div key={g} className="grid gap-1">
              <h3 className="text-xs font-semibold tracking-wide text-muted-foreground">{g}</h3>
              {SIDEBAR_ORDER.filter((id) => profileTab(id).group === g).map((id) => (
                <button
                  key={id}
                  type="button"
                  aria-current={active === id ? "page" : undefined}
                  className={cn("px-3 py-2 text-left text-sm hover:bg-accent", active === id && "bg-muted font-medium")}
                  onClick={() => show(id)}
                >
                  {profileTab(id).title}
                </button>
              ))}
            </div>
          ))}
        </nav>
        <div className="grid min-w-0 flex-1 content-start gap-4">
          <div className="flex items-center justify-between gap-2">
            {readError !== null || saveError !== null ? (
              <span role="alert" className="text-sm font-medium text-destructive">
                {readError !== null ? unreadableLine(readError) : `${keptUnsaved ? "Not saved yet" : "Not saved"}: ${saveError}`}
              </span>
            ) : (
              <span className="text-sm text-muted-foreground">
                {lastSavedAt ? `Saved at ${lastSavedAt.toLocaleTimeString()}` : ""}
              </span>
            )}
            <div data-tour="toolbar" className="flex gap-2">
              {tourDone && (
                <Button type="button" variant="outline" size="sm" onClick={showGuide}>
                  {SHOW_GUIDE}
                </Button>
              )}
              <Button type="button" variant="outline" size="sm" onClick={() => openProfilePdf().catch((e) => console.error("Print failed", e))}>
                Print
              </Button>
              <Button type="button" variant="outline" size="sm" onClick={() => openProfileCsv().catch((e) => console.error("CSV export failed", e))}>
                Export CSV
              </Button>
              <Button type="button" variant="outline" size="sm" onClick={() => void showDataFolder()}>
                Show Data Folder
              </Button>
            </div>
          </div>
          <ProfileReadyContext.Provider value={ready}>
            <ProfileReadFailedContext.Provider value={readFailed}>
              {FORM_TABS.map(([id]) => (
                <div
                  key={id}
                  data-page={id}
                  hidden={active !== id}
                  inert={opened.has(id) && !filled.has(id)}
                  {...(drawn.has(id) ? {} : { [UNOPENED_ATTR]: "" })}
                >
                  {/* Drawn over the profile as read, so that its lists come in steps too; not drawn at all when
                      the profile could not be read, as nothing typed would be stored. */}
                  {opened.has(id) && !isLoading && readError === null && (
                    <DrawnContext.Provider value={onDrawn(id)}>
                      <PageFilledContext.Provider value={filled.has(id)}>
                        {FORM_ELEMENTS.get(id)}
                      </PageFilledContext.Provider>
                    </DrawnContext.Provider>
                  )}
                </div>
              ))}
            </ProfileReadFailedContext.Provider>
          </ProfileReadyContext.Provider>
        </div>
      </div>
      <GuidedTour
        steps={TOUR_STEPS}
        isOpen={tourOpen}
        onClose={() => setTourOpen(false)}
        onComplete={completeTour}
      />
      <SyncConflictGuard onDownloading={setDownloading} />
      {isLoading && <Overlay title="Loading your profile" line="Retrieving your information..." />}
      {downloading && <Overlay title="Downloading from cloud" line="Decrypting and merging your data..." />}
    </ProfileSnapshotContext.Provider>
  );
}

export default ProfileEditor;
