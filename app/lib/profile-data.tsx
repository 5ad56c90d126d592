// The statement's items by source id, fed by the profile forms and read by the statement. Lives as long as
// the document, beside the auth context.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

export type StatementItem = Record<string, unknown>;

export interface ProfileDataValue {
  items: Record<string, StatementItem[]>;
  setItems(sourceId: string, items: StatementItem[]): void;
}

const ProfileDataContext = createContext<ProfileDataValue | null>(null);

export function useProfileData(): ProfileDataValue {
  const value = useContext(ProfileDataContext);
  if (!value) throw new Error("useProfileData must be used within ProfileDataProvider");
  return value;
}

export function ProfileDataProvider({ children }: { children: ReactNode }) {
  const [items, setAll] = useState<Record<string, StatementItem[]>>({});
  const setItems = useCallback((sourceId: string, next: StatementItem[]) => {
    setAll((all) => ({ ...all, [sourceId]: next }));
  }, []);
  const value = useMemo(() => ({ items, setItems }), [items, setItems]);
  return <ProfileDataContext.Provider value={value}>{children}</ProfileDataContext.Provider>;
}
