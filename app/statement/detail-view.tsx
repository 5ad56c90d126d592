// One item's details.
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Textarea } from "@/components/ui/textarea";
import type { ItemKind } from "./manual-entry";
import { formatCurrency } from "./money";
import { BackButton, KIND, amountClass } from "./statement-common";
import type { StatementItem } from "./statement-store";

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
export function DetailView({ kind, item, back }: { kind: ItemKind; item: StatementItem; back: () => void }) {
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
