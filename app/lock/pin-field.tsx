// The labelled password field and the red error line that the lock screen and the PIN set-up share.
import { AlertCircleIcon } from "lucide-react";
import type * as React from "react";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";

export function PinField({
  id,
  label,
  ...props
}: { id: string; label: string } & Omit<React.ComponentProps<typeof Input>, "id" | "type">) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} type="password" autoFocus autoComplete="off" {...props} />
    </div>
  );
}

export function PinError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="alert" className="flex items-center gap-2 text-sm text-destructive">
      <AlertCircleIcon className="size-4" />
      {text}
    </p>
  );
}
