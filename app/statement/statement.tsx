// The Assets & Liabilities tab: the user's position for the personal side, the business side or both, drawn
// from the items the profile forms hand over and the user's manual items. The data lives in `useStatement`;
// this picks the view.
import type { ReactNode } from "react";
import { AddItemForm } from "./add-item-form";
import { DetailView } from "./detail-view";
import { DebtServiceView, MaturityView } from "./liability-views";
import { ListView } from "./list-view";
import type { ItemKind } from "./manual-entry";
import { formatCurrency } from "./money";
import { KIND } from "./statement-common";
import { SummaryView } from "./summary-view";
import { useStatement } from "./use-statement";

export function StatementOfAssets() {
  const { scope, setScope, view, setView, selected, adding, closeAdding, addManual, items, figures, actions } = useStatement();
  const { asset: assets, liability: liabilities } = items;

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
      page = <MaturityView liabilities={liabilities} open={(item) => actions.open("liability", item)} back={() => setView("summary")} />;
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
        <AddItemForm kind={adding} onAdd={(item) => addManual(adding, item)} onClose={closeAdding} />
      )}
    </div>
  );
}
