// `window.cloudTest`: console helpers for looking at the cloud copy from the web view's inspector. They print
// counts, sizes and times, never profile values.
import { sectionsApi } from "@/lib/api";
import { readStoredProfile, saveProfileData } from "@/lib/bridge";
import { detectSyncConflict, syncEntireProfile } from "./cloud-sync";

const memberCount = (p: Record<string, unknown> | null) => (p ? Object.keys(p).length : 0);

export const cloudTest = {
  async checkCloudData() {
    const { sections } = await sectionsApi.getMySections();
    console.table(sections.map((s) => ({ id: s.id, sectionName: s.sectionName, version: s.version, updatedAt: s.updatedAt })));
    return sections;
  },
  async compareLocalAndCloud() {
    const local = await readStoredProfile();
    console.log("Local profile members:", memberCount(local), "size:", JSON.stringify(local ?? {}).length);
    console.log("Local _lastModified:", local?._lastModified ?? null);
    const { sections } = await sectionsApi.getMySections();
    for (const s of sections) console.log(`Cloud ${s.sectionName} updated at`, s.updatedAt);
  },
  async testConflictDetection() {
    const result = await detectSyncConflict();
    console.log("Conflict check:", { ...result, localData: undefined });
    return result;
  },
  async fullSyncTest() {
    console.log("Local profile members:", memberCount(await readStoredProfile()));
    console.log("Full sync:", await syncEntireProfile());
    await cloudTest.checkCloudData();
    return cloudTest.testConflictDetection();
  },
  /** Stores the profile as older than the cloud copy that the sync then makes, and runs the check. */
  async forceCloudNewer() {
    // A failed read throws: the stores below would otherwise replace the profile with a test field.
    const profile = (await readStoredProfile()) ?? {};
    await saveProfileData({ ...profile, _lastModified: Date.now() - 3_600_000 });
    console.log("Full sync:", await syncEntireProfile());
    await saveProfileData({ ...profile, testField: "trigger conflict", _lastModified: Date.now() - 3_500_000 });
    return cloudTest.testConflictDetection();
  },
};

declare global {
  interface Window {
    cloudTest?: typeof cloudTest;
  }
}

export function installCloudTest(): void {
  window.cloudTest = cloudTest;
}
