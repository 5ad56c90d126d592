// The Assets & Liabilities tab: the user's position for the personal side, the business side or both, drawn
// from the items the profile forms hand over and the user's manual items. Reads no stored data itself.
import { ArrowLeft, ArrowRight, Plus, Trash2 } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Progress } from "@/components/ui/progress";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { Textarea } from "@/components/ui/textarea";
import { SOURCES, useProfileData, type StatementItem } from "@/lib/profile-data";
import { cn } from "@/lib/utils";
import { AddItemForm } from "./add-item-form";
import { SCOPE_LABELS, isBusiness, isManual, scopeAssets, scopeLiabilities, statementFigures, type Scope } from "./figures";
import type { ItemKind } from "./manual-entry";
import { barPercent, formatCurrency, formatTenths, sign } from "./money";

type View =
  | "summary"
  | "assets"
  | "liabilities"
  | "asset-detail"
  | "liability-detail"
  | "debt-service"
  | "liability-maturity";

const SCOPES: Scope[] = ["personal", "business", "combined"];
const LIST_LABEL: Record<Scope, string> = { personal: "Personal", business: "Business", combined: "All" };

const KIND = {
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

const amountClass = (kind: ItemKind) => (kind === "liability" ? "text-red-600" : undefined);

export function StatementOfAssets() {
  const data = useProfileData();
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

  const items = { asset: assets, liability: liabilities };
  const open = (kind: ItemKind, item: StatementItem) => {
    setSelected((s) => ({ ...s, [kind]: item }));
    setView(KIND[kind].detail);
  };
  const remove = (item: StatementItem) =>
    item.source === SOURCES.manualAsset ? data.removeManualAsset(item.id) : data.removeManualLiability(item.id);
  const actions = { open, remove, add: setAdding, list: (kind: ItemKind) => setView(KIND[kind].list) };

  let page: ReactNode;
  switch (view) {
    case "assets":
    case "liabilities": {
      const kind: ItemKind = view === "assets" ? "asset" : "liability";
      const total = kind === "asset" ? figures.totalAssets : figures.totalLiabilities;
      page = (
        <ListView kind={kind} scope={scope} items={items[kind]} total={formatCurrency(total)} actions={actions} back={() => setView("summary")} />
      );
      break;
    }
    case "asset-detail":
    case "liability-detail": {
      const kind: ItemKind = view === "asset-detail" ? "asset" : "liability";
      const item = selected[kind];
      page = item ? <DetailView kind={kind} item={item} back={() => setView(KIND[kind].list)} /> : null;
      break;
    }
    case "debt-service":
      page = <DebtServiceView liabilities={liabilities} back={() => setView("summary")} />;
      break;
    case "liability-maturity":
      page = <MaturityView liabilities={liabilities} open={(item) => open("liability", item)} back={() => setView("summary")} />;
      break;
    default:
      page = (
        <SummaryView
          scope={scope}
          setScope={setScope}
          assets={assets}
          liabilities={liabilities}
          figures={figures}
          actions={actions}
          setView={setView}
        />
      );
  }

  return (
    <div className="flex flex-col gap-6">
      {page}
      {adding && (
        <AddItemForm
          kind={adding}
          onAdd={adding === "asset" ? data.addManualAsset : data.addManualLiability}
          onClose={() => setAdding(null)}
        />
      )}
    </div>
  );
}

interface Actions {
  open(kind: ItemKind, item: StatementItem): void;
  remove(item: StatementItem): void;
  add(kind: ItemKind): void;
  list(kind: ItemKind): void;
}

function DeleteButton({ item, remove }: { item: StatementItem; remove: (item: StatementItem) => void }) {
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

function Bar({ percent, label }: { percent: number; label: string }) {
  return <Progress value={percent} className="h-1.5" aria-label={label} />;
}

function SummaryView({
  scope,
  setScope,
  assets,
  liabilities,
  figures,
  actions,
  setView,
}: {
  scope: Scope;
  setScope: (s: Scope) => void;
  assets: StatementItem[];
  liabilities: StatementItem[];
  figures: ReturnType<typeof statementFigures>;
  actions: Actions;
  setView: (v: View) => void;
}) {
  const negative = sign(figures.netWorth) < 0;
  return (
    <>
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Statement of Assets &amp; Liabilities</h1>
          <p className="text-sm text-muted-foreground">Track your financial position and net worth</p>
        </div>
        <Select value={scope} onValueChange={(v) => setScope(v as Scope)}>
          <SelectTrigger aria-label="Scope" className="w-40">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {SCOPES.map((s) => (
              <SelectItem key={s} value={s}>
                {SCOPE_LABELS[s]}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </div>

      <div className="grid gap-4 md:grid-cols-3">
        <TotalCard label="Total Assets" amount={formatCurrency(figures.totalAssets)} />
        <TotalCard label="Total Liabilities" amount={formatCurrency(figures.totalLiabilities)} />
        <TotalCard
          label="Net Worth"
          amount={formatCurrency(figures.netWorth)}
          className={negative ? "text-red-600" : "text-green-600"}
        />
      </div>

      <div className="grid gap-4 lg:grid-cols-2">
        <ItemsCard kind="asset" items={assets} actions={actions} />
        <ItemsCard kind="liability" items={liabilities} actions={actions} />

        <Card>
          <CardHeader>
            <CardTitle>Asset Allocation</CardTitle>
          </CardHeader>
          <CardContent className="grid gap-3">
            {figures.allocation.length === 0 ? (
              <p className="text-sm text-muted-foreground">No assets to analyze</p>
            ) : (
              figures.allocation.map((row) => (
                <div key={row.category} className="grid gap-1" data-testid="allocation-row">
                  <div className="flex justify-between text-sm">
                    <span>{row.category}</span>
                    <span>
                      {formatCurrency(row.total)} ({formatTenths(row.shareTenths)}%)
                    </span>
                  </div>
                  <Bar percent={barPercent(row.shareTenths)} label={row.category} />
                </div>
              ))
            )}
          </CardContent>
        </Card>

        <Card>
          <CardHeader>
            <CardTitle>Equity Ratio</CardTitle>
          </CardHeader>
          <CardContent className="grid gap-2">
            <div className="text-2xl font-semibold" data-testid="equity-ratio">
              {figures.equityTenths === null ? "N/A" : `${formatTenths(figures.equityTenths)}%`}
            </div>
            <Bar percent={figures.equityTenths === null ? 0 : barPercent(figures.equityTenths)} label="Equity Ratio" />
            <p className="text-sm text-muted-foreground">
              {figures.equityTenths === null ? "Add assets to calculate your equity ratio." : "Higher is better"}
            </p>
          </CardContent>
        </Card>

        <LiabilityPreviewCard
          title="Monthly Debt Service"
          onTitle={() => setView("debt-service")}
          figureLabel="Total Monthly Payments"
          figure={formatCurrency(0)}
          liabilities={liabilities}
          empty="No liabilities to track payments for."
          more="View All Payment Schedules"
        />
        <LiabilityPreviewCard
          title="Liability Maturity"
          onTitle={() => setView("liability-maturity")}
          figureLabel="Active Liabilities"
          figure={String(liabilities.length)}
          liabilities={liabilities}
          empty="No liabilities to track maturity for."
          more="View All Maturity Dates"
          onItem={(l) => actions.open("liability", l)}
        />
      </div>
    </>
  );
}

/** A summary card over the first three liabilities; none of them carries a payment or a date yet. */
function LiabilityPreviewCard({
  title,
  onTitle,
  figureLabel,
  figure,
  liabilities,
  empty,
  more,
  onItem,
}: {
  title: string;
  onTitle: () => void;
  figureLabel: string;
  figure: string;
  liabilities: StatementItem[];
  empty: string;
  more: string;
  onItem?: (item: StatementItem) => void;
}) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>
          <button type="button" className="flex items-center gap-1" onClick={onTitle}>
            {title} <ArrowRight className="size-4" />
          </button>
        </CardTitle>
      </CardHeader>
      <CardContent className="grid gap-3">
        <div className="flex justify-between text-sm">
          <span>{figureLabel}</span>
          <span className="font-semibold">{figure}</span>
        </div>
        {liabilities.length === 0 ? (
          <p className="text-sm text-muted-foreground">{empty}</p>
        ) : (
          <>
            {liabilities.slice(0, 3).map((l) => (
              <button
                type="button"
                key={`${l.source}/${l.id}`}
                disabled={!onItem}
                className="flex justify-between text-left text-sm enabled:hover:bg-muted"
                onClick={() => onItem?.(l)}
              >
                <div>
                  <div className="font-medium">{l.name}</div>
                  <div className="text-muted-foreground">{l.category}</div>
                </div>
                <span className="text-muted-foreground">Not set</span>
              </button>
            ))}
            {liabilities.length > 3 && (
              <Button variant="outline" onClick={onTitle}>
                {more}
              </Button>
            )}
          </>
        )}
      </CardContent>
    </Card>
  );
}

function TotalCard({ label, amount, className }: { label: string; amount: string; className?: string }) {
  return (
    <Card className="gap-2">
      <CardHeader>
        <CardDescription>{label}</CardDescription>
      </CardHeader>
      <CardContent>
        <div className={cn("text-2xl font-semibold", className)} data-testid={label}>
          {amount}
        </div>
      </CardContent>
    </Card>
  );
}

function ItemsCard({ kind, items, actions }: { kind: ItemKind; items: StatementItem[]; actions: Actions }) {
  const t = KIND[kind];
  return (
    <Card>
      <CardHeader className="flex items-center justify-between">
        <CardTitle>
          <button type="button" className="flex items-center gap-1" onClick={() => actions.list(kind)}>
            {t.plural} <ArrowRight className="size-4" />
          </button>
        </CardTitle>
        <Button size="sm" onClick={() => actions.add(kind)}>
          <Plus /> {t.add}
        </Button>
      </CardHeader>
      <CardContent className="grid gap-2">
        {items.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t.empty}</p>
        ) : (
          <>
            {items.slice(0, 5).map((item) => (
              <div
                key={`${item.source}/${item.id}`}
                role="button"
                tabIndex={0}
                className="flex cursor-pointer items-center justify-between gap-2 border p-2 hover:bg-muted"
                onClick={() => actions.open(kind, item)}
                onKeyDown={(e) => e.key === "Enter" && actions.open(kind, item)}
              >
                <div className="min-w-0">
                  <div className="font-semibold">{item.category}</div>
                  <div className="truncate text-sm text-muted-foreground">{item.name}</div>
                </div>
                <div className="flex items-center gap-1">
                  <span className={amountClass(kind)}>{formatCurrency(item.value)}</span>
                  {isManual(item) && <DeleteButton item={item} remove={actions.remove} />}
                </div>
              </div>
            ))}
            {items.length > 5 && (
              <Button variant="outline" onClick={() => actions.list(kind)}>
                View All {items.length} {t.plural}
              </Button>
            )}
          </>
        )}
      </CardContent>
    </Card>
  );
}

function BackButton({ label = "Back", onClick }: { label?: string; onClick: () => void }) {
  return (
    <Button variant="ghost" className="w-fit" onClick={onClick}>
      <ArrowLeft /> {label}
    </Button>
  );
}

function ListView({
  kind,
  scope,
  items,
  total,
  actions,
  back,
}: {
  kind: ItemKind;
  scope: Scope;
  items: StatementItem[];
  total: string;
  actions: Actions;
  back: () => void;
}) {
  const t = KIND[kind];
  return (
    <>
      <BackButton onClick={back} />
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">{t.plural}</h1>
          <p className="text-sm text-muted-foreground">
            {LIST_LABEL[scope]} {t.plural} · Total: {total}
          </p>
        </div>
        <Button onClick={() => actions.add(kind)}>
          <Plus /> {t.add}
        </Button>
      </div>
      <Card className="py-0">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>Category</TableHead>
              <TableHead>Name</TableHead>
              <TableHead>Description</TableHead>
              <TableHead>{t.amountHeading}</TableHead>
              <TableHead>Source</TableHead>
              <TableHead>Actions</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {items.length === 0 ? (
              <TableRow>
                <TableCell colSpan={6} className="text-center text-muted-foreground">
                  {t.emptyTable}
                </TableCell>
              </TableRow>
            ) : (
              items.map((item) => (
                <TableRow key={`${item.source}/${item.id}`} className="cursor-pointer" onClick={() => actions.open(kind, item)}>
                  <TableCell>
                    <Badge variant="secondary">{item.category}</Badge>
                  </TableCell>
                  <TableCell>{item.name}</TableCell>
                  <TableCell>{item.description || "—"}</TableCell>
                  <TableCell className={amountClass(kind)}>{formatCurrency(item.value)}</TableCell>
                  <TableCell>
                    <Badge variant="outline">{isBusiness(item) ? "Business" : "Personal"}</Badge>
                  </TableCell>
                  <TableCell>{isManual(item) && <DeleteButton item={item} remove={actions.remove} />}</TableCell>
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>
      </Card>
    </>
  );
}

function ReadOnlyField({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className="grid gap-2">
      <Label>{label}</Label>
      <Input readOnly value={value} aria-label={label} className={className} />
    </div>
  );
}

const FREQUENCIES = [
  ["weekly", "Weekly"],
  ["fortnightly", "Fortnightly"],
  ["monthly", "Monthly"],
  ["quarterly", "Quarterly"],
  ["annually", "Annually"],
] as const;

/**
 * An item's details. The fields below "Basic Information" have nowhere to be kept (items carry no payment,
 * rate or date and the provider is not stored), so they are shown for the user's notes of the moment only and
 * "Save Changes" stays disabled rather than pretend to save.
 */
function DetailView({ kind, item, back }: { kind: ItemKind; item: StatementItem; back: () => void }) {
  const t = KIND[kind];
  const asset = kind === "asset";
  return (
    <>
      <BackButton label={t.back} onClick={back} />
      <div>
        <h1 className="text-2xl font-semibold">{item.name}</h1>
        <p className="text-sm text-muted-foreground">{item.category}</p>
      </div>
      <Card>
        <CardHeader>
          <CardTitle>Basic Information</CardTitle>
        </CardHeader>
        <CardContent className="grid gap-4 md:grid-cols-2">
          <ReadOnlyField label="Category" value={item.category} />
          <ReadOnlyField label="Name" value={item.name} />
          <ReadOnlyField label={t.amountHeading} value={formatCurrency(item.value)} className={amountClass(kind)} />
          <div className="grid gap-2">
            <Label>Description</Label>
            <Input readOnly aria-label="Description" value={item.description ?? ""} placeholder="Add description..." />
          </div>
          {asset ? (
            <>
              <NoteField label="Purchase Price" placeholder="Enter purchase price..." />
              <NoteField label="Purchase Date" type="date" />
              <NoteField label="Storage Location" placeholder="e.g., Home safe, Bank vault..." />
            </>
          ) : (
            <>
              <NoteField label="Original Amount" placeholder="Enter original amount..." />
              <NoteField label="Origination Date" type="date" />
              <NoteField label="Lender/Creditor" placeholder="e.g., First National Bank" />
              <NoteField label="Interest Rate (%)" placeholder="e.g., 5.5" />
              <div className="grid gap-2">
                <Label>Payment Frequency</Label>
                <Select>
                  <SelectTrigger aria-label="Payment Frequency" className="w-full">
                    <SelectValue placeholder="Select frequency" />
                  </SelectTrigger>
                  <SelectContent>
                    {FREQUENCIES.map(([value, label]) => (
                      <SelectItem key={value} value={value}>
                        {label}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </div>
            </>
          )}
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>{asset ? "Photos & Documents" : "Documents"}</CardTitle>
        </CardHeader>
        <CardContent className="grid gap-2">
          <p className="text-sm text-muted-foreground">{asset ? "No photos uploaded yet" : "No documents uploaded yet"}</p>
          <Button variant="outline" className="w-fit" disabled>
            {asset ? "Upload Photos" : "Upload Documents"}
          </Button>
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Additional Notes</CardTitle>
        </CardHeader>
        <CardContent>
          <Textarea
            aria-label="Additional Notes"
            placeholder={`Add any additional notes or details about this ${kind}...`}
          />
        </CardContent>
      </Card>
      <div className="flex gap-2">
        <Button disabled>Save Changes</Button>
        <Button variant="outline" onClick={back}>
          Cancel
        </Button>
      </div>
    </>
  );
}

function NoteField({ label, placeholder, type = "text" }: { label: string; placeholder?: string; type?: string }) {
  return (
    <div className="grid gap-2">
      <Label>{label}</Label>
      <Input type={type} aria-label={label} placeholder={placeholder} />
    </div>
  );
}

/** The debt-service and maturity views: one table row per liability of the scope. */
function LiabilityTableView({
  title,
  line,
  columns,
  empty,
  liabilities,
  cells,
  onRow,
  back,
}: {
  title: string;
  line: string;
  columns: string[];
  empty: string;
  liabilities: StatementItem[];
  cells: (l: StatementItem) => ReactNode;
  onRow?: (l: StatementItem) => void;
  back: () => void;
}) {
  return (
    <>
      <BackButton onClick={back} />
      <div>
        <h1 className="text-2xl font-semibold">{title}</h1>
        <p className="text-sm text-muted-foreground">{line}</p>
      </div>
      <Card className="py-0">
        <Table>
          <TableHeader>
            <TableRow>
              {columns.map((c) => (
                <TableHead key={c}>{c}</TableHead>
              ))}
            </TableRow>
          </TableHeader>
          <TableBody>
            {liabilities.length === 0 ? (
              <TableRow>
                <TableCell colSpan={columns.length} className="text-center text-muted-foreground">
                  {empty}
                </TableCell>
              </TableRow>
            ) : (
              liabilities.map((l) => (
                <TableRow key={`${l.source}/${l.id}`} className={onRow && "cursor-pointer"} onClick={onRow && (() => onRow(l))}>
                  {cells(l)}
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>
      </Card>
    </>
  );
}

function DebtServiceView({ liabilities, back }: { liabilities: StatementItem[]; back: () => void }) {
  return (
    <LiabilityTableView
      title="Monthly Debt Service"
      line={`Overview of payment obligations · Total: ${formatCurrency(0)}/month`}
      columns={["Liability", "Category", "Balance", "Monthly Payment", "Payment Frequency", "Interest Rate"]}
      empty="No liabilities found. Add liabilities to track monthly payments."
      liabilities={liabilities}
      back={back}
      cells={(l) => (
        <>
          <TableCell>{l.name}</TableCell>
          <TableCell>
            <Badge variant="secondary">{l.category}</Badge>
          </TableCell>
          <TableCell className="text-red-600">{formatCurrency(l.value)}</TableCell>
          <TableCell>Not set</TableCell>
          <TableCell>Not set</TableCell>
          <TableCell>Not set</TableCell>
        </>
      )}
    />
  );
}

function MaturityView({
  liabilities,
  open,
  back,
}: {
  liabilities: StatementItem[];
  open: (item: StatementItem) => void;
  back: () => void;
}) {
  const n = liabilities.length;
  return (
    <LiabilityTableView
      title="Liability Maturity Schedule"
      line={`Track when liabilities will be paid off · ${n} active ${n === 1 ? "liability" : "liabilities"}`}
      columns={["Liability", "Category", "Current Balance", "Origination Date", "Maturity Date", "Remaining Term", "Status"]}
      empty="No liabilities found. Add liabilities to track maturity dates."
      liabilities={liabilities}
      onRow={open}
      back={back}
      cells={(l) => (
        <>
          <TableCell>{l.name}</TableCell>
          <TableCell>{l.category}</TableCell>
          <TableCell className="text-red-600">{formatCurrency(l.value)}</TableCell>
          <TableCell>Not set</TableCell>
          <TableCell>Not set</TableCell>
          <TableCell>—</TableCell>
          <TableCell>
            <Badge variant="outline">Active</Badge>
          </TableCell>
        </>
      )}
    />
  );
}
