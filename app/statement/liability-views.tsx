// The debt-service and maturity views.
import type { ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Card } from "@/components/ui/card";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { formatCurrency } from "./money";
import { BackButton } from "./statement-common";
import type { StatementItem } from "./statement-store";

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

export function DebtServiceView({ liabilities, back }: { liabilities: StatementItem[]; back: () => void }) {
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

export function MaturityView({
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
