// The profile's date field: day, month and year pickers over one hidden input that holds "DD/MM/YYYY".
// The hidden input is what the autosave engine reads and fills, so the field talks to it through the same
// bubbling input/change events as typing does.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { cn } from "@/lib/utils";

export interface DateParts {
  day?: string;
  month?: string;
  year?: string;
}

const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const two = (piece: string | undefined) => (piece ? piece.padStart(2, "0").slice(-2) : undefined);
const year = (piece: string | undefined) => (piece && piece.length >= 2 ? piece.slice(0, 4) : undefined);

function clean(parts: DateParts): DateParts {
  const out: DateParts = {};
  if (parts.day) out.day = parts.day;
  if (parts.month) out.month = parts.month;
  if (parts.year) out.year = parts.year;
  return out;
}

/** Reads "DD/MM/YYYY", "YYYY-MM-DD" or "D-M-YYYY"; anything else gives no parts. */
export function parseDayMonthYear(text: string | null | undefined): DateParts {
  const t = (text ?? "").trim();
  if (t === "") return {};
  if (t.includes("/")) {
    const p = t.split("/");
    if (p.length >= 2) return clean({ day: two(p[0]), month: two(p[1]), year: year(p[2]) });
  }
  const p = t.split("-");
  if (p.length === 3) {
    return p[0].length === 4
      ? clean({ year: year(p[0]), month: two(p[1]), day: two(p[2]) })
      : clean({ day: two(p[0]), month: two(p[1]), year: year(p[2]) });
  }
  return {};
}

/**
 * "DD/MM/YYYY". A part that is missing keeps its place as an empty piece ("07//1985", "07/", "//1985"), so
 * that an incomplete date reads back with each part where it was; no parts give "".
 */
export function formatDayMonthYear(parts: DateParts): string {
  if (!parts.day && !parts.month && !parts.year) return "";
  const head = `${parts.day ?? ""}/${parts.month ?? ""}`;
  return parts.year ? `${head}/${parts.year}` : head;
}

export interface DayMonthYearInputProps {
  name?: string;
  value?: string;
  defaultValue?: string;
  onChange?: (text: string) => void;
  disabled?: boolean;
  required?: boolean;
  className?: string;
  dayPlaceholder?: string;
  monthPlaceholder?: string;
  yearPlaceholder?: string;
  minYear?: number;
  maxYear?: number;
}

const valueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;

export function DayMonthYearInput({
  name,
  value,
  defaultValue,
  onChange,
  disabled,
  required,
  className,
  dayPlaceholder = "Day",
  monthPlaceholder = "Month",
  yearPlaceholder = "Year",
  minYear = 1900,
  maxYear = new Date().getFullYear(),
}: DayMonthYearInputProps) {
  const [parts, setParts] = useState<DateParts>(() => parseDayMonthYear(value ?? defaultValue ?? ""));
  const hidden = useRef<HTMLInputElement>(null);
  const sending = useRef(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const formatted = formatDayMonthYear(parts);
  const formattedRef = useRef(formatted);
  formattedRef.current = formatted;

  useEffect(() => {
    if (value !== undefined) setParts(parseDayMonthYear(value));
  }, [value]);

  // Keep the hidden input in step with the parts (React does not own its value).
  useLayoutEffect(() => {
    const el = hidden.current;
    if (el && el.value !== formatted) valueSetter?.call(el, formatted);
  }, [formatted]);

  // Someone else (the autosave engine filling from the stored profile) changed the hidden input.
  useEffect(() => {
    const el = hidden.current;
    if (!el) return;
    const onOutside = () => {
      if (sending.current) return;
      const next = parseDayMonthYear(el.value);
      const text = formatDayMonthYear(next);
      if (text !== formattedRef.current) {
        setParts(next);
        onChangeRef.current?.(text);
      }
    };
    el.addEventListener("input", onOutside);
    el.addEventListener("change", onOutside);
    return () => {
      el.removeEventListener("input", onOutside);
      el.removeEventListener("change", onOutside);
    };
  }, []);

  const choose = (part: keyof DateParts, v: string) => {
    const next = { ...parts, [part]: v };
    const text = formatDayMonthYear(next);
    setParts(next);
    const el = hidden.current;
    if (el) {
      if (el.value !== text) valueSetter?.call(el, text);
      sending.current = true;
      try {
        el.dispatchEvent(new Event("input", { bubbles: true }));
        el.dispatchEvent(new Event("change", { bubbles: true }));
      } finally {
        sending.current = false;
      }
    }
    onChangeRef.current?.(text);
  };

  const hi = Math.max(minYear, maxYear);
  const lo = Math.min(minYear, maxYear);
  const years: string[] = [];
  for (let y = hi; y >= lo; y--) years.push(String(y));
  const days = Array.from({ length: 31 }, (_, i) => String(i + 1).padStart(2, "0"));

  const picker = (part: keyof DateParts, placeholder: string, label: string, items: [string, string][]) => (
    <Picker
      value={parts[part] ?? ""}
      onChoose={(v) => choose(part, v)}
      disabled={disabled}
      placeholder={placeholder}
      label={label}
      items={items}
    />
  );

  return (
    <div className={cn("grid grid-cols-3 gap-2", className)}>
      <input ref={hidden} type="hidden" name={name} required={required} readOnly defaultValue={formatted} />
      {picker("day", dayPlaceholder, "Select day", days.map((d) => [d, String(Number(d))]))}
      {picker("month", monthPlaceholder, "Select month", MONTHS.map((m, i) => [String(i + 1).padStart(2, "0"), m]))}
      {picker("year", yearPlaceholder, "Select year", years.map((y) => [y, y]))}
    </div>
  );
}

/**
 * One part's picker. Its options exist only while it is open: a profile has many date fields, and a closed
 * picker needs nothing but the chosen option's text.
 */
function Picker({
  value,
  onChoose,
  disabled,
  placeholder,
  label,
  items,
}: {
  value: string;
  onChoose: (v: string) => void;
  disabled?: boolean;
  placeholder: string;
  label: string;
  items: [string, string][];
}) {
  const [open, setOpen] = useState(false);
  const shown = items.find(([v]) => v === value)?.[1];
  return (
    <Select value={value} onValueChange={onChoose} disabled={disabled} open={open} onOpenChange={setOpen}>
      <SelectTrigger aria-label={label} className="w-full">
        <SelectValue placeholder={placeholder}>{shown}</SelectValue>
      </SelectTrigger>
      {open && (
        <SelectContent>
          {items.map(([v, l]) => (
            <SelectItem key={v} value={v}>
              {l}
            </SelectItem>
          ))}
        </SelectContent>
      )}
    </Select>
  );
}
