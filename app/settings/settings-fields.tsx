// The settings page's rows: a switch, a choice and a text field bound to one stored preference, and the
// storage section's mode cards and server line.
import { CheckIcon, XIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/utils";
import { CHOICES, type AppSettings, type Choices, type SettingKey } from "./settings-model";
import type { SettingsPageState } from "./use-settings-page";
import type { ServerSections } from "./use-server-sections";

type BooleanKey = { [K in SettingKey]: AppSettings[K] extends boolean ? K : never }[SettingKey];
type TextKey = Exclude<SettingKey, BooleanKey>;

/** What a bound row needs of the page: the preferences and their one way to change. */
type Bound = Pick<SettingsPageState, "settings" | "update">;

export function SettingSwitch(props: { page: Bound; name: BooleanKey; label: string; description: string }) {
  const { page, name } = props;
  return (
    <SwitchRow
      id={name}
      label={props.label}
      description={props.description}
      checked={page.settings[name]}
      onCheckedChange={(v) => page.update(name, v)}
    />
  );
}

export function SettingChoice(props: {
  page: Bound;
  name: TextKey & keyof typeof CHOICES;
  label: string;
  disabled?: boolean;
}) {
  const { page, name } = props;
  return (
    <ChoiceField
      id={name}
      label={props.label}
      value={page.settings[name]}
      choices={CHOICES[name]}
      disabled={props.disabled ?? false}
      onChange={(v) => page.update(name, v)}
    />
  );
}

export function SettingText(props: {
  page: Bound;
  name: "firstName" | "lastName" | "email";
  label: string;
  placeholder: string;
}) {
  const { page, name } = props;
  return (
    <div className="space-y-2">
      <Label htmlFor={name}>{props.label}</Label>
      <Input
        id={name}
        type={name === "email" ? "email" : "text"}
        placeholder={props.placeholder}
        value={page.settings[name]}
        onChange={(e) => page.update(name, e.target.value)}
      />
    </div>
  );
}

export function ServerSectionsLine({ state }: { state: ServerSections }) {
  if (state.kind === "unreachable") return <p className="text-muted-foreground">Could not check the server</p>;
  if (state.kind !== "stored" || state.count === 0) return null;
  return <p data-testid="server-sections">Sections of your profile are stored encrypted on the server ({state.count})</p>;
}

export function SwitchRow(props: {
  id: string;
  label: string;
  description: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="space-y-1">
        <Label htmlFor={props.id}>{props.label}</Label>
        <p className="text-sm text-muted-foreground">{props.description}</p>
      </div>
      <Switch id={props.id} checked={props.checked} onCheckedChange={props.onCheckedChange} />
    </div>
  );
}

function ChoiceField(props: {
  id: string;
  label: string;
  value: string;
  choices: Choices;
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <div className="space-y-2">
      <Label htmlFor={props.id}>{props.label}</Label>
      <Select value={props.value} onValueChange={props.onChange} disabled={props.disabled}>
        <SelectTrigger id={props.id} className="w-full">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {props.choices.map(([value, label]) => (
            <SelectItem key={value} value={value}>
              {label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

export function ModeCard(props: {
  current: boolean;
  icon: ReactNode;
  title: string;
  description: string;
  points: [benefit: boolean, text: string][];
  /** What holds beside the mode's promise (what the server holds). */
  note?: string | null;
}) {
  return (
    <div
      data-current={props.current || undefined}
      className={cn("space-y-2 border p-4", props.current && "border-primary bg-muted")}
    >
      <div className="flex items-center gap-2 font-medium">
        {props.icon}
        {props.title}
      </div>
      <p className="text-sm text-muted-foreground">{props.description}</p>
      {props.note && <p className="text-sm font-medium text-amber-700">{props.note}</p>}
      <ul className="space-y-1 text-sm">
        {props.points.map(([benefit, point]) => (
          <li key={point} className="flex items-center gap-2">
            {benefit ? (
              <CheckIcon className="size-4 text-green-600" aria-hidden />
            ) : (
              <XIcon className="size-4 text-destructive" aria-hidden />
            )}
            {point}
          </li>
        ))}
      </ul>
    </div>
  );
}
