// The share dialog's "Recipient Email": the search box, its result list, and the chosen user with their key.
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Spinner } from "@/components/ui/spinner";
import { KeyFingerprint } from "./key-trust";
import type { ShareSectionsState } from "./use-share-sections";

type Props = Pick<
  ShareSectionsState,
  "text" | "results" | "showList" | "searching" | "noneFound" | "searchError" | "recipient" | "sharing"
> &
  Pick<ShareSectionsState, "onText" | "onFocus" | "onBlur" | "choose">;

export function RecipientSearch(p: Props) {
  return (
    <div className="relative flex flex-col gap-2">
      <Label htmlFor="recipient-email">Recipient Email</Label>
      <div className="relative">
        <Input
          id="recipient-email"
          type="email"
          autoComplete="off"
          placeholder="Start typing to search users..."
          value={p.text}
          disabled={p.sharing}
          onChange={(e) => p.onText(e.target.value)}
          onFocus={p.onFocus}
          onBlur={p.onBlur}
        />
        {p.searching && <Spinner className="absolute top-2.5 right-3" />}
      </div>
      {p.showList && (
        <ul role="listbox" className="absolute top-full z-10 mt-1 w-full border bg-popover shadow-md">
          {p.results.map((u) => (
            <li key={u.id} role="option" aria-selected={p.recipient?.email === u.email}>
              <button
                type="button"
                className="flex w-full flex-col px-3 py-2 text-left hover:bg-accent"
                onClick={() => p.choose(u)}
              >
                <span className="text-sm font-medium">{u.name}</span>
                <span className="text-xs text-muted-foreground">{u.email}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {p.recipient && <p className="text-sm text-green-700">User selected: {p.recipient.email}</p>}
      {p.recipient && <KeyFingerprint label="Security key: " publicKey={p.recipient.publicKey} />}
      {p.noneFound && <p className="text-sm text-muted-foreground">No users found</p>}
      {p.searchError !== null && !p.searching && (
        <p role="alert" className="text-sm text-destructive">
          {p.searchError}
        </p>
      )}
    </div>
  );
}
