// What opens over the vault, as `useVaultDialogs` has it: the right-click menu of the area, a folder or a
// file, the share popup, and the vault's dialogs.
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { toast } from "@/components/ui/sonner";
import type { FolderRecord } from "@/lib/bridge";
import type { Vault } from "./use-vault";
import type { MenuTarget, VaultDialogs } from "./use-vault-dialogs";
import { deletionQuestion, folderPath, pickableFolders } from "./folder-tree";
import { ConfirmDialog, NameDialog } from "./vault-dialogs";
import { ContextMenu, MenuItem, SharePopup } from "./vault-menus";

function menuItems(vault: Vault, ui: VaultDialogs, target: MenuTarget): ReactNode {
  const run = (fn: () => void) => () => {
    ui.closeMenu();
    fn();
  };
  if (target.kind === "area") {
    return (
      <>
        <MenuItem onSelect={run(ui.openPicker)}>New File</MenuItem>
        <MenuItem onSelect={run(() => ui.openCreate(vault.selectedFolder))}>New Folder</MenuItem>
        <MenuItem onSelect={run(vault.selectAll)}>Select All</MenuItem>
      </>
    );
  }
  if (target.kind === "folder") {
    return (
      <>
        <MenuItem onSelect={run(() => ui.openCreate(target.folder.id))}>New Subfolder</MenuItem>
        <MenuItem onSelect={run(ui.openRename)}>Rename</MenuItem>
        <MenuItem destructive onSelect={run(() => void ui.deleteFolder.ask(target.folder.id))}>
          Delete
        </MenuItem>
      </>
    );
  }
  const file = target.file;
  return (
    <>
      <MenuItem onSelect={run(() => ui.openSharePopup(file))}>Share</MenuItem>
      <MenuItem onSelect={run(() => ui.openMove(file))}>Move to Folder</MenuItem>
      <MenuItem onSelect={run(() => toast.info(`Download "${file.original_name}" (coming soon)`))}>Download</MenuItem>
      <MenuItem
        destructive
        onSelect={() => {
          ui.closeMenus();
          void vault.deleteOne(file);
        }}
      >
        Delete
      </MenuItem>
    </>
  );
}

/** The open right-click menu and the share popup, where either is open. */
export function VaultMenus({ vault, ui }: { vault: Vault; ui: VaultDialogs }) {
  const { menu, sharePopup } = ui;
  return (
    <>
      {menu && <ContextMenu at={menu}>{menuItems(vault, ui, menu.target)}</ContextMenu>}

      {sharePopup && (
        <SharePopup
          key={`${sharePopup.file.id}@${sharePopup.x},${sharePopup.y}`}
          at={sharePopup}
          file={sharePopup.file}
          onClose={ui.closeSharePopup}
        />
      )}
    </>
  );
}

/** Under the move's name box: what the name means when it names no one folder, and the folders to pick from. */
function MovePicks({ folders, move }: { folders: FolderRecord[]; move: VaultDialogs["move"] }) {
  const typed = move.name.trim();
  const picks = pickableFolders(folders, typed);
  return (
    <>
      {move.means.kind === "missing" && <p className="text-sm">{`No folder is named "${typed}".`}</p>}
      {move.means.kind === "several" && (
        <p className="text-sm">{`More than one folder is named "${typed}": pick one below.`}</p>
      )}
      {picks.length > 0 && (
        <div role="group" aria-labelledby="move-picks" className="flex flex-col gap-1 text-sm">
          <span id="move-picks" className="text-muted-foreground">
            Available folders:
          </span>
          <div className="flex max-h-48 flex-wrap gap-2 overflow-auto">
            {picks.map((f) => (
              <Button key={f.id} type="button" size="sm" variant="outline" onClick={() => void move.pick(f.id)}>
                {folderPath(folders, f)}
              </Button>
            ))}
          </div>
        </div>
      )}
    </>
  );
}

export function VaultDialogsView({ vault, ui }: { vault: Vault; ui: VaultDialogs }) {
  const { folders, selectedFiles } = vault;
  const { create, rename, move } = ui;
  return (
    <>
      <NameDialog
        open={create.open}
        onOpenChange={create.setOpen}
        title="Create New Folder"
        description="Enter a name for your new folder."
        placeholder="Folder name"
        action="Create"
        value={create.name}
        onValueChange={create.setName}
        onSubmit={() => void create.submit()}
        failure={create.failure}
      />
      <NameDialog
        open={rename.open}
        onOpenChange={rename.setOpen}
        title="Rename Folder"
        description="Enter a new name for this folder."
        placeholder="Folder name"
        action="Rename"
        value={rename.name}
        onValueChange={rename.setName}
        onSubmit={() => void rename.submit()}
        failure={rename.failure}
      />
      <NameDialog
        open={move.target !== null}
        onOpenChange={(open) => !open && move.close()}
        title="Move Document"
        description={`Move "${move.target?.original_name ?? ""}" to a folder. Leave blank for "All Documents".`}
        placeholder="Folder name (or leave blank)"
        action="Move"
        value={move.name}
        onValueChange={move.setName}
        onSubmit={() => void move.submit()}
        needsName={false}
        canSubmit={move.means.kind === "none" || move.means.kind === "folder"}
        failure={move.failure}
      >
        <MovePicks folders={folders} move={move} />
      </NameDialog>
      <ConfirmDialog
        open={ui.deleteFolder.open}
        onOpenChange={ui.deleteFolder.setOpen}
        title="Delete Folder"
        description={ui.deleteFolder.doomed ? deletionQuestion(ui.deleteFolder.doomed) : ""}
        onConfirm={() => void ui.deleteFolder.submit()}
        failure={ui.deleteFolder.failure}
      />
      <ConfirmDialog
        open={ui.deleteFiles.open}
        onOpenChange={ui.deleteFiles.setOpen}
        title="Delete Documents"
        description={`Are you sure you want to delete ${selectedFiles.size} selected document${
          selectedFiles.size === 1 ? "" : "s"
        }? This action cannot be undone.`}
        onConfirm={() => void ui.deleteFiles.submit()}
        failure={ui.deleteFiles.failure}
      />
    </>
  );
}
