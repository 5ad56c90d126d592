// The statement's data: the scope, the view and the selections of the tab, the items of the scope with their
// figures, and the manual items, which are handed back from the profile once per document and written to
// it whenever one is added or removed.
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { failureText } from "@/lib/failure-text";
import { scopeAssets, scopeLiabilities, statementFigures, type Scope } from "./figures";
import { loadKeptItems, storeKeptItems, type KeptItems } from "./kept-items";
import type { ItemKind } from "./manual-entry";
import { KIND, type Actions, type View } from "./statement-common";
import {
  SOURCES,
  useProfileData,
  type ManualItemInput,
  type ProfileDataValue,
  type StatementItem,
} from "./statement-store";

const manualOf = (data: ProfileDataValue): KeptItems => ({
  assets: data.assets.filter((i) => i.source === SOURCES.manualAsset),
  liabilities: data.liabilities.filter((i) => i.source === SOURCES.manualLiability),
});

const failed = (e: unknown) =>
  console.error("Failed to keep the statement's manual items:", failureText(e, "unknown error"));

/** The manual items as kept: null while unknown (not loaded yet, or the profile could not be read). */
function useKeptItems(data: ProfileDataValue) {
  const kept = useRef<KeptItems | null>(null);
  const ready = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    if (data.manualRestored) {
      kept.current = manualOf(data);
      return;
    }
    ready.current = loadKeptItems().then(
      (items) => {
        kept.current = items;
        data.restoreManualItems(items.assets, items.liabilities);
      },
      // Unknown stays unknown: what is added now is shown, and nothing overwrites what is stored.
      failed,
    );
    // Once per opening of the statement; the provider remembers that the items came back.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /** Applies a change to the kept items, once they are known, and writes them. */
  const change = async (apply: (items: KeptItems) => KeptItems, show: () => void) => {
    await ready.current;
    show();
    if (!kept.current) return;
    kept.current = apply(kept.current);
    // Shown, so that an item the store refused does not read as kept.
    await storeKeptItems(kept.current).catch((e: unknown) => {
      failed(e);
      toast.error(`The item was not saved: ${failureText(e)}`);
    });
  };

  const side = (kind: ItemKind) => (kind === "asset" ? "assets" : "liabilities");
  return {
    add(kind: ItemKind, item: ManualItemInput) {
      const show = () => (kind === "asset" ? data.addManualAsset(item) : data.addManualLiability(item));
      void change((items) => ({ ...items, [side(kind)]: [...items[side(kind)], item] }), show);
    },
    remove(kind: ItemKind, id: string) {
      const show = () => (kind === "asset" ? data.removeManualAsset(id) : data.removeManualLiability(id));
      void change((items) => ({ ...items, [side(kind)]: items[side(kind)].filter((i) => i.id !== id) }), show);
    },
  };
}

export function useStatement() {
  const data = useProfileData();
  const kept = useKeptItems(data);
  const [scope, setScope] = useState<Scope>("personal");
  const [view, setView] = useState<View>("summary");
  const [selected, setSelected] = useState<{ asset: StatementItem | null; liability: StatementItem | null }>({
    asset: null,
    liability: null,
  });
  const [adding, setAdding] = useState<ItemKind | null>(null);

  const assets = useMemo(() => scopeAssets(data.assets, scope), [data.assets, scope]);
  const liabilities = useMemo(() => scopeLiabilities(data.liabilities, scope), [data.liabilities, scope]);
  const figures = useMemo(() => statementFigures(assets, liabilities), [assets, liabilities]);

  const open = (kind: ItemKind, item: StatementItem) => {
    setSelected((s) => ({ ...s, [kind]: item }));
    setView(KIND[kind].detail);
  };
  const actions: Actions = {
    open,
    remove: (item) => kept.remove(item.source === SOURCES.manualAsset ? "asset" : "liability", item.id),
    add: setAdding,
    list: (kind) => setView(KIND[kind].list),
  };
  return {
    scope,
    setScope,
    view,
    setView,
    selected,
    adding,
    closeAdding: () => setAdding(null),
    addManual: kept.add,
    items: { asset: assets, liability: liabilities },
    figures,
    actions,
  };
}
