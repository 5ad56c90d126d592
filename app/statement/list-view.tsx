// One kind of item of the scope as a table.
import { Plus } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { isBusiness, isManual, type Scope } from "./figures";
import type { ItemKind } from "./manual-entry";
import { formatCurrency } from "./money";
import { BackButton, DeleteButton, KIND, LIST_LABEL, amountClass, type Actions } from "./statement-common";
import type { StatementItem } from "./statement-store";

export function ListView({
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
