// The statement's summary: totals, the first items of each kind, allocation, equity ratio and the liability previews.
import { ArrowRight, Plus } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { cn } from "@/lib/utils";
import { SCOPE_LABELS, isManual, type Scope, type statementFigures } from "./figures";
import type { ItemKind } from "./manual-entry";
import { barPercent, formatCurrency, formatTenths, sign } from "./money";
import { Bar, DeleteButton, KIND, SCOPES, amountClass, type Actions, type View } from "./statement-common";
import type { StatementItem } from "./statement-store";

export function SummaryView({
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
