// The Documents tab: the host's encrypted uploads as a grid of tiles, sorted into folders. The data and its
// changes live in `useVault`, what is open over it (the menus and the dialogs) in `useVaultDialogs`; this
// view lays out the header, the picker and the tile area.
import type { DragEvent } from "react";
import { useVault } from "./use-vault";
import { useVaultDialogs } from "./use-vault-dialogs";
import type { FolderRecord } from "@/lib/bridge";
import { subfoldersOf } from "./folder-tree";
import { SubfolderRow, VaultHeader } from "./vault-header";
import { pointerOpening, type MenuOpening } from "./vault-menus";
import { VaultDialogsView, VaultMenus } from "./vault-overlays";
import { FileArea } from "./vault-tiles";

export function DocumentsVault() {
  const vault = useVault();
  const ui = useVaultDialogs(vault);
  const { folders, selectedFolder, selectedFiles } = vault;

  const folderMenu = (at: MenuOpening, folder: FolderRecord) => ui.openMenu(at, { kind: "folder", folder });

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const dropped = Array.from(e.dataTransfer?.files ?? []);
    if (dropped.length > 0) void vault.upload(dropped);
  };

  return (
    <div
      className="flex h-full flex-col gap-4"
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
      data-testid="documents-vault"
    >
      <VaultHeader
        folders={folders}
        selectedFolder={selectedFolder}
        selectedCount={selectedFiles.size}
        onSelectFolder={vault.selectFolder}
        onFolderMenu={folderMenu}
        onNewFolder={() => ui.openCreate(selectedFolder)}
        onUpload={ui.openPicker}
        onDeleteSelected={ui.askDeleteFiles}
        uploading={vault.uploading}
      />
      {selectedFolder !== null && (
        <SubfolderRow
          subfolders={subfoldersOf(folders, selectedFolder)}
          onSelectFolder={vault.selectFolder}
          onFolderMenu={folderMenu}
        />
      )}
      <input
        ref={ui.picker}
        type="file"
        multiple
        hidden
        data-testid="vault-file-picker"
        onChange={(e) => {
          const picked = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (picked.length > 0) void vault.upload(picked);
        }}
      />
      <div
        className="min-h-64 flex-1"
        data-testid="vault-area"
        onContextMenu={(e) => ui.openMenu(pointerOpening(e), { kind: "area" })}
      >
        <FileArea
          loading={vault.loading}
          failure={vault.listFailure}
          onRetry={vault.reload}
          files={vault.files}
          total={vault.totalFiles}
          selected={selectedFiles}
          dataDir={vault.dataDir}
          onUpload={ui.openPicker}
          onShowMore={vault.showMore}
          onClickFile={vault.clickFile}
          onFileMenu={(at, file) => ui.openMenu(at, { kind: "file", file })}
        />
      </div>

      <VaultMenus vault={vault} ui={ui} />
      <VaultDialogsView vault={vault} ui={ui} />
    </div>
  );
}

export default DocumentsVault;
