// The one renderer of the profile forms: a form component over the form tables, and the contexts the editor
// and the shared-section viewer give it. Field values live in the page's own inputs (the autosave engine
// reads and fills them); the form keeps only what decides the layout (`useFormState`): radio answers, selects
// that change headings, and the entries of each list. That state follows the stored profile each time the
// profile object changes (read from the store, or a shared section shown); what the editor stores it showed
// already. The nodes are drawn by `form-nodes.tsx`.
import { createContext, useCallback, useContext, useEffect, useRef, type RefObject } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { useDrawnInSteps, useReach } from "./drawing";
import { OWN_HYDRATION_ATTR } from "./editor-fields";
import { renderNodes, type Ctx } from "./form-nodes";
import { sectionNodes, type FormDef } from "./form-model";
import { profileTab, type InformationProfile } from "@/lib/field-names";
import { useFormState, type FormOpening } from "./use-form-state";

/** The profile the forms take their state from: the editor's snapshot, or a shared section in the viewer. */
export const ProfileSnapshotContext = createContext<InformationProfile>({});
/** True inside the shared-section viewer, where the snapshot is someone's section and not the own profile. */
export const SharedSectionContext = createContext(false);
/** Settles when the stored profile may be read: in the editor, once the host's start-up calls have run. */
export const ProfileReadyContext = createContext<() => Promise<void>>(() => Promise.resolve());
/** Told when a form's own read of the stored profile failed: in the editor, nothing is stored from then on. */
export const ProfileReadFailedContext = createContext<(error: unknown) => void>(() => {});
const EMPTY: InformationProfile = {};

/** What a form hands to the statement after each change: the fields it shows, as the engine would store them. */
export type FormWatcher = (root: HTMLElement) => void;

/**
 * Forms that feed the statement look at their fields after every change of layout or value. A burst of
 * events (the engine filling hundreds of fields) gives one look, once the burst is over.
 */
function useFieldsWatcher(root: RefObject<HTMLElement | null>, onFieldsChange: FormWatcher | undefined) {
  const watcher = useRef(onFieldsChange);
  watcher.current = onFieldsChange;
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const look = useCallback(() => {
    if (pending.current || !watcher.current) return;
    pending.current = setTimeout(() => {
      pending.current = null;
      if (root.current) watcher.current?.(root.current);
    }, 0);
  }, []);
  useEffect(() => () => {
    if (pending.current) clearTimeout(pending.current);
  }, []);
  useEffect(() => look());
  useEffect(() => {
    const el = root.current;
    if (!el || !watcher.current) return;
    const onEvent = look;
    el.addEventListener("input", onEvent);
    el.addEventListener("change", onEvent);
    return () => {
      el.removeEventListener("input", onEvent);
      el.removeEventListener("change", onEvent);
    };
  }, [look]);
}

export function ProfileForm({
  def,
  onFieldsChange,
  opening,
}: {
  def: FormDef;
  onFieldsChange?: FormWatcher;
  opening?: FormOpening;
}) {
  const context = useContext(ProfileSnapshotContext);
  const snapshot = opening ? EMPTY : context;
  const nodes = sectionNodes(def);
  const root = useRef<HTMLDivElement>(null);
  const { state, openingIn, setVal, resize, removeEntry } = useFormState(nodes, snapshot, opening, root);

  useFieldsWatcher(root, onFieldsChange);
  const plan = useDrawnInSteps(nodes, state, openingIn);
  const reach = useReach(root);

  const ctx: Ctx = { state, plan, reach, snapshot, setVal, resize, removeEntry };
  const tab = profileTab(def.id);
  return (
    <Card ref={root} data-form={def.id} {...(opening ? { [OWN_HYDRATION_ATTR]: "" } : {})}>
      <CardHeader>
        <CardTitle className="text-2xl">{tab.heading}</CardTitle>
        <CardDescription>{def.subtitle}</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-8">
        {def.sections.map((section, s) => (
          <section key={s} data-tour={section.tour} className="grid gap-4">
            {section.title && <h3 className="text-lg font-semibold">{section.title}</h3>}
            {section.line && <p className="text-sm text-muted-foreground">{section.line}</p>}
            <div className="grid gap-4 md:grid-cols-2">{renderNodes(section.nodes, ctx, [])}</div>
          </section>
        ))}
      </CardContent>
    </Card>
  );
}
