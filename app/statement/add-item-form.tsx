// The statement's form for one manual asset or liability, over a backdrop that a click does not close.
import { useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import {
  ASSET_CATEGORIES,
  LIABILITY_CATEGORIES,
  manualEntryItem,
  type ItemKind,
  type ManualEntryErrors,
} from "./manual-entry";
import type { ManualItemInput } from "./statement-store";

const TEXTS = {
  asset: { title: "Add Asset", namePlaceholder: "Enter asset name", categories: ASSET_CATEGORIES },
  liability: { title: "Add Liability", namePlaceholder: "Enter liability name", categories: LIABILITY_CATEGORIES },
} as const;

export function AddItemForm({
  kind,
  onAdd,
  onClose,
}: {
  kind: ItemKind;
  onAdd: (item: ManualItemInput) => void;
  onClose: () => void;
}) {
  const texts = TEXTS[kind];
  const [category, setCategory] = useState("");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [value, setValue] = useState("");
  const [errors, setErrors] = useState<ManualEntryErrors>({});

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const entry = manualEntryItem(kind, { category, name, description, value }, Date.now());
    if ("errors" in entry) {
      setErrors(entry.errors);
      return;
    }
    onAdd(entry.item);
    onClose();
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <Card className="w-full max-w-md" role="dialog" aria-label={texts.title}>
        <CardHeader>
          <CardTitle>{texts.title}</CardTitle>
        </CardHeader>
        <CardContent>
          <form className="grid gap-4" onSubmit={submit}>
            <div className="grid gap-2">
              <Label htmlFor={`${kind}-category`}>Category</Label>
              <Select value={category} onValueChange={setCategory}>
                <SelectTrigger
                  id={`${kind}-category`}
                  className="w-full"
                  aria-invalid={errors.category !== undefined}
                  aria-describedby={errors.category && `${kind}-category-error`}
                >
                  <SelectValue placeholder="Select category" />
                </SelectTrigger>
                <SelectContent>
                  {texts.categories.map((c) => (
                    <SelectItem key={c} value={c}>
                      {c}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              <FieldError id={`${kind}-category-error`} text={errors.category} />
            </div>
            <div className="grid gap-2">
              <Label htmlFor={`${kind}-name`}>Name</Label>
              <Input
                id={`${kind}-name`}
                required
                placeholder={texts.namePlaceholder}
                value={name}
                aria-invalid={errors.name !== undefined}
                aria-describedby={errors.name && `${kind}-name-error`}
                onChange={(e) => setName(e.target.value)}
              />
              <FieldError id={`${kind}-name-error`} text={errors.name} />
            </div>
            <div className="grid gap-2">
              <Label htmlFor={`${kind}-description`}>Description</Label>
              <Input
                id={`${kind}-description`}
                placeholder="Enter description"
                value={description}
                onChange={(e) => setDescription(e.target.value)}
              />
            </div>
            <div className="grid gap-2">
              <Label htmlFor={`${kind}-value`}>Value ($)</Label>
              <Input
                id={`${kind}-value`}
                inputMode="decimal"
                required
                placeholder="Enter value"
                value={value}
                aria-invalid={errors.value !== undefined}
                aria-describedby={errors.value && `${kind}-value-error`}
                onChange={(e) => setValue(e.target.value)}
              />
              <FieldError id={`${kind}-value-error`} text={errors.value} />
            </div>
            <div className="flex gap-2">
              <Button type="submit">{texts.title}</Button>
              <Button type="button" variant="outline" onClick={onClose}>
                Cancel
              </Button>
            </div>
          </form>
        </CardContent>
      </Card>
    </div>
  );
}

function FieldError({ id, text }: { id: string; text: string | undefined }) {
  if (text === undefined) return null;
  return (
    <p id={id} role="alert" className="text-sm text-destructive">
      {text}
    </p>
  );
}
