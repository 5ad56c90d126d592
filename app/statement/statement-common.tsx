// What the statement's views share: the texts of each kind of item, the views, and small pieces of each view.
import { ArrowLeft, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Progress } from "@/components/ui/progress";
import type { Scope } from "./figures";
import type { ItemKind } from "./manual-entry";
import type { StatementItem } from "./statement-store";

export type View =
  | "summary"
  | "assets"
  | "liabilities"
  | "asset-detail"
  | "liability-detail"
  | "debt-service"
  | "liability-maturity";

export const SCOPES: Scope[] = ["personal", "business", "combined"];
export const LIST_LABEL: Record<Scope, string> = { personal: "Personal", business: "Business", combined: "All" };

export const KIND = {
  asset: {
    plural: "Assets",
    add: "Add Asset",
    list: "assets",
    detail: "asset-detail",
    empty: 'No assets yet. Click "Add Asset" to get started.',
    emptyTable: 'No assets found. Click "Add Asset" to get started.',
    amountHeading: "Current Value",
    back: "Back to Assets",
  },
  liability: {
    plural: "Liabilities",
    add: "Add Liability",
    list: "liabilities",
    detail: "liability-detail",
    empty: 'No liabilities yet. Click "Add Liability" to get started.',
    emptyTable: 'No liabilities found. Click "Add Liability" to get started.',
    amountHeading: "Current Balance",
    back: "Back to Liabilities",
  },
} as const satisfies Record<ItemKind, Record<string, string>>;

export const amountClass = (kind: ItemKind) => (kind === "liability" ? "text-red-600" : undefined);

export interface Actions {
  open(kind: ItemKind, item: StatementItem): void;
  remove(item: StatementItem): void;
  add(kind: ItemKind): void;
  list(kind: ItemKind): void;
}

export function DeleteButton({ item, remove }: { item: StatementItem; remove: (item: StatementItem) => void }) {
  return (
    <Button
      variant="ghost"
      size="icon"
      aria-label={`Delete ${item.name}`}
      onClick={(e) => {
        e.stopPropagation();
        remove(item);
      }}
    >
      <Trash2 />
    </Button>
  );
}

export function Bar({ percent, label }: { percent: number; label: string }) {
  return <Progress value={percent} className="h-1.5" aria-label={label} />;
}

export function BackButton({ label = "Back", onClick }: { label?: string; onClick: () => void }) {
  return (
    <Button variant="ghost" className="w-fit" onClick={onClick}>
      <ArrowLeft /> {label}
    </Button>
  );
}
