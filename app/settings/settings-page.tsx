// The Settings tab: preferences kept in local storage (each change stored at once), biometric unlock, the
// lock PIN, the storage mode, the whole-profile cloud copy and account deletion. The state and the calls live
// in `useSettingsPage`; this view shows the section list, the open section's card and the dialogs.
import { BellIcon, DatabaseIcon, HardDriveIcon, PaletteIcon, ShieldIcon, UserIcon, type LucideIcon } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { StorageModeDialog } from "@/cloud/storage-mode-dialog";
import { PinSetupDialog } from "@/lock/pin-setup-dialog";
import type { TabPageProps } from "@/lib/tab-page";
import { apiClient } from "@/lib/api";
import type { ApiClient } from "@/lib/api-client";
import { cn } from "@/lib/utils";
import { DeleteAccountDialog } from "./delete-account-dialog";
import { SECTION_CARDS } from "./settings-cards";
import { SECTION_IDS, useSettingsPage, type SectionId } from "./use-settings-page";

const SECTION_LINKS: Record<SectionId, { title: string; icon: LucideIcon }> = {
  general: { title: "General", icon: UserIcon },
  storage: { title: "Storage Mode", icon: DatabaseIcon },
  security: { title: "Security", icon: ShieldIcon },
  notifications: { title: "Notifications", icon: BellIcon },
  appearance: { title: "Appearance", icon: PaletteIcon },
  data: { title: "Data & Backup", icon: HardDriveIcon },
};

export interface SettingsPageProps extends Partial<TabPageProps> {
  client?: ApiClient;
}

export function SettingsPage({ client = apiClient }: SettingsPageProps = {}) {
  const page = useSettingsPage(client);
  const { section, dialog, setDialog } = page;
  const card = SECTION_CARDS[section];

  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-semibold">Settings</h1>
      <div className="flex flex-col gap-6 md:flex-row">
        <nav className="flex shrink-0 flex-col gap-1 md:w-56" aria-label="Settings sections">
          {SECTION_IDS.map((id) => {
            const { title, icon: Icon } = SECTION_LINKS[id];
            return (
              <button
                key={id}
                type="button"
                aria-current={section === id ? "page" : undefined}
                className={cn(
                  "flex items-center gap-2 px-3 py-2 text-left text-sm hover:bg-accent",
                  section === id && "bg-muted font-medium text-black",
                )}
                onClick={() => page.setSection(id)}
              >
                <Icon className="size-4" aria-hidden />
                {title}
              </button>
            );
          })}
        </nav>
        <div className="min-w-0 flex-1 space-y-4">
          <Card>
            <CardHeader>
              <CardTitle>{card.title}</CardTitle>
              <CardDescription>{card.description}</CardDescription>
            </CardHeader>
            <CardContent>
              <card.View page={page} />
            </CardContent>
          </Card>
          {/* Every change is stored as it is made; the button only reassures. */}
          <div className="flex justify-end">
            <Button>Save Changes</Button>
          </div>
        </div>
      </div>

      <PinSetupDialog open={dialog === "pin"} onComplete={page.pinSet} onCancel={() => setDialog(null)} />
      <DeleteAccountDialog
        open={dialog === "delete"}
        onOpenChange={(open) => setDialog(open ? "delete" : null)}
        client={client}
      />
      <StorageModeDialog
        open={dialog === "storage"}
        onOpenChange={(open) => setDialog(open ? "storage" : null)}
        currentMode={page.syncStatus.mode}
        onModeSelected={page.modeSelected}
      />
    </div>
  );
}
